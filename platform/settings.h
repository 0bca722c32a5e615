// The settings store (the desktop preferences and recent files): a key=value
// file under $XDG_CONFIG_HOME/tessary/.
#pragma once

#include <string>

namespace plat {

void SetSettingsFile(const std::string& path);  // tests point it elsewhere
std::string SettingsFile();
// Keys are paths such as "Software\\Dorwick Zelmar Company\\Tessary Benchkit\\Recent\\File1".
bool GetSetting(const std::string& key, std::string& value);
bool SetSetting(const std::string& key, const std::string& value);
bool DeleteSetting(const std::string& key);
// The settings file can be written (made, with its folders, when missing).
bool SettingsWritable();

}  // namespace plat
