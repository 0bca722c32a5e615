// The desktop tools with a settings store and a PATH of their own: fake
// programs are small scripts in the fixture's bin folder.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/programs.h"
#include "platform/settings.h"
#include "support/desktop_fixture.h"

namespace testenv {

inline const std::string kKey = "Software\\Dorwick Zelmar Company\\Tessary Benchkit\\";

class LaunchTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    const char* p = std::getenv("PATH");
    old_path_ = p ? p : "";
    ::setenv("PATH", root_.Host("bin").c_str(), 1);
    root_.Write("bin/.keep", "");
    plat::SetSettingsFile(root_.Host("config/tessary/settings.ini"));
    host_.SetMenuBar(&DesktopMenuBar());
    show_labels = 0;
    Transcript();
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    plat::SetSettingsFile("");
    DesktopTest::TearDown();
  }
  // An executable script in the bin folder; its host path.
  std::string FakeProgram(const std::string& name) {
    root_.Write("bin/" + name, "#!/bin/sh\nexit 0\n");
    std::string path = root_.Host("bin/" + name);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The store cannot be written: its folder would have to be made inside a file.
  void UnwritableStore() {
    root_.Write("blocker", "");
    plat::SetSettingsFile(root_.Host("blocker/tessary/settings.ini"));
  }
  std::string Setting(const std::string& name) {
    std::string v;
    return plat::GetSetting(kKey + name, v) ? v : "<none>";
  }
  void Set(const std::string& name, const std::string& value) { ASSERT_TRUE(plat::SetSetting(kKey + name, value)); }
  std::string MenuText(uint32_t id) {
    struct Walk {
      static const plat::MenuItem* Find(const std::vector<plat::MenuItem>& items, uint32_t id) {
        for (const plat::MenuItem& m : items) {
          if (m.kind == plat::MenuItem::Command && m.id == id) return &m;
          if (m.kind == plat::MenuItem::Popup)
            if (const plat::MenuItem* f = Find(m.items, id)) return f;
        }
        return nullptr;
      }
    };
    const plat::MenuItem* m = Walk::Find(host_.menu, id);
    return m ? m->text : "<none>";
  }
  int Count(const std::string& t, const std::string& what) {
    int n = 0;
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) n++;
    return n;
  }

  std::string old_path_;
};

}  // namespace testenv
