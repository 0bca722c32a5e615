// The settings store (the desktop preferences and recent files): a key=value
// file under $XDG_CONFIG_HOME/tessary/ (~/.config when unset or relative).
#pragma once

#include <string>

namespace plat {

void SetSettingsFile(const std::string& path);  // tests point it elsewhere
std::string SettingsFile();
// Keys are paths such as "Software\\Dorwick Zelmar Company\\Tessary Benchkit\\Recent\\File1".
// A key the file does not hold takes its value from the shipped defaults in the
// data root (kSettingsDefaultsFile, the same key=value form), when they have it.
constexpr const char kSettingsDefaultsFile[] = "SYSTEM\\DEFAULTS.INI";
bool GetSetting(const std::string& key, std::string& value);
bool SetSetting(const std::string& key, const std::string& value);
bool DeleteSetting(const std::string& key);
// The settings file can be written (made, with its folders, when missing).
bool SettingsWritable();
// Why the settings file that is there cannot be read (errno: a read error,
// EFBIG too large, EISDIR or ENODEV not a regular file), or why an earlier read
// of it failed; 0 when every read took it or it is not there. While it cannot
// be read its values are the shipped defaults and nothing is written over it.
int SettingsReadError();
// The user's documents folder, as `xdg-user-dir DOCUMENTS` names it: its entry
// in $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when unset or relative), else
// the home folder (HomeFolder); that too when the folder is not there. ""
// without a home folder.
std::string UserDocumentsDir();

}  // namespace plat
