#include "runtime/iolock.h"

std::recursive_mutex io_lock;
