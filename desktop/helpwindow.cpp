// Boardwright Help: the topics of HELP\DESKTOP.HLP (written by tools/mkhelp)
// listed beside the text of the chosen one, in a window of its own.
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

const char kHelpFile[] = "HELP\\DESKTOP.HLP";
constexpr size_t kHelpFileMax = 8u << 20;  // as the device's own help files
const char kTitle[] = "Boardwright Help";
const char kWelcomeTopic[] = "Welcome Message";

// A section marker of the file: "{W12}".
bool IsTopicMarker(const std::string& line) {
  if (line.size() < 4 || line.front() != '{' || line[1] != 'W' || line.back() != '}') return false;
  for (size_t i = 2; i + 1 < line.size(); i++)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

// Lines of one paragraph joined with blanks, paragraphs with an empty line.
void AddLine(std::string& text, const std::string& line, bool& blank_before) {
  if (line.empty()) {
    blank_before = !text.empty();
    return;
  }
  if (!text.empty()) text += blank_before ? "\n\n" : " ";
  blank_before = false;
  text += line;
}

std::string WelcomeParagraphs() {
  std::string out;
  for (const char* p = WelcomeText(); *p; p++)
    if (*p != '\r') out += *p;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::vector<plat::HelpTopic> DesktopHelpTopics() {
  std::vector<plat::HelpTopic> topics;
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(kHelpFile, bytes, kHelpFileMax)) return topics;
  std::string file(bytes.begin(), bytes.end());
  size_t at = file.find("{Desktop B}\r\n");
  size_t end = file.find("{Desktop E}");
  if (at == std::string::npos || end == std::string::npos || end < at) return topics;
  at += 13;
  bool want_title = false, blank_before = false;
  while (at < end) {
    size_t eol = file.find("\r\n", at);
    if (eol == std::string::npos || eol > end) eol = end;
    std::string line = file.substr(at, eol - at);
    at = eol + 2;
    if (IsTopicMarker(line)) {
      topics.push_back({});
      want_title = true;
      blank_before = false;
    } else if (!topics.empty() && want_title) {
      topics.back().title = line;
      want_title = false;
    } else if (!topics.empty()) {
      AddLine(topics.back().text, line, blank_before);
    }
  }
  for (plat::HelpTopic& t : topics)
    if (t.title == kWelcomeTopic) t.text += "\n\n" + WelcomeParagraphs();
  return topics;
}

void ShowDesktopHelp() {
  std::vector<plat::HelpTopic> topics = DesktopHelpTopics();
  if (!plat::HaveHost()) return;
  if (topics.empty()) {
    plat::host().MessageBox("Boardwright Help cannot be shown: HELP\\DESKTOP.HLP in the data folder is missing or "
                            "damaged.",
                            kTitle, plat::BOX_OK, plat::BOX_ICON_NONE);
    return;
  }
  plat::host().ShowHelpWindow(kTitle, topics, 0);
}
