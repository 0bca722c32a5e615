// One running program per data root.
#pragma once

#include <string>

namespace plat {

enum class InstanceResult { First, OtherRunning, Failed };

// Takes the instance lock of the data root. When another program holds it, asks
// that program to come to the front and returns OtherRunning. The first program
// listens for such requests at a socket file of the data root (owner only,
// removed by ReleaseInstance), heeds those of its own account only, and posts
// MSG_HOST_RAISE to its own queue. Failed (errno says why) when the lock file
// cannot be opened.
InstanceResult ClaimInstance(const std::string& data_root);
void ReleaseInstance();
// Removes the socket file as the process ends (ExitProcess): the program's
// end leaves nothing in the data root but the lock. One left by a crash is
// replaced by the next start.
void RemoveInstanceSocket();
// Called on the listener's thread for each such request in place of posting
// MSG_HOST_RAISE: a host whose toolkit runs loops of its own (a modal box or
// dialog, which do not pump the device's queue) brings its window forward from
// any of them. Null posts the message again.
void SetRaiseAskedHook(void (*hook)());

}  // namespace plat
