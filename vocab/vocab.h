// The vocabulary engine as the rest of the device sees it.
#pragma once

#include <cstdint>

#include "runtime/status.h"
#include "vocab/activity.h"
#include "vocab/database.h"
#include "vocab/icons.h"
#include "vocab/keyfaces.h"
#include "vocab/maps.h"
#include "vocab/overlay.h"
#include "vocab/pages.h"
#include "vocab/sequence.h"
#include "vocab/store.h"
#include "vocab/tutor.h"
#include "vocab/userarea.h"
#include "vocab/vocfiles.h"

