// Files under the data root. Device paths ("Voc\TY.INI", "VOC\STATUS.1") are
// relative to the data root; the resolver maps them to host paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// The data root: --data DIR, else $TESSARY_DATA, else $XDG_DATA_HOME/tessary
// (default ~/.local/share/tessary).
std::string DefaultDataRoot();
void SetDataRoot(const std::string& dir);
const std::string& DataRoot();
// Copies every file of shipped that is missing under the data root (first start).
bool SeedDataRoot(const std::string& shipped);

// Maps a device path to a host path under the data root: backslashes to slashes,
// doubled separators collapsed, "." components dropped, each existing component
// found case-insensitively, missing ones taken as written, device characters
// (Latin-1) as UTF-8. Refuses ".." components, absolute paths and drive letters.
std::optional<std::string> ResolvePath(const std::string& device_path);
// As ResolvePath, also creating the missing folders of the path.
std::optional<std::string> ResolveForWrite(const std::string& device_path);
// A single name taken from outside input (vocabulary, transfer files): true when
// it can be used as one path component.
bool IsSafeName(const std::string& name);

// Latin-1 (device characters) <-> UTF-8 host names.
std::string DeviceToHostName(const std::string& device);
std::string HostToDeviceName(const std::string& host);

bool FileExists(const std::string& device_path);
bool ReadWholeFile(const std::string& device_path, std::vector<uint8_t>& out);
// Writes to a temporary file beside the target, flushes and renames it over the
// target. The old file stays whole when this fails.
bool WriteFileAtomic(const std::string& device_path, const void* data, size_t size);
bool DeleteDeviceFile(const std::string& device_path);
bool CreateEmptyFile(const std::string& device_path);

}  // namespace plat
