// The vocabulary engine as the rest of the device sees it.
#pragma once

#include <cstdint>

#include "runtime/status.h"
#include "vocab/activity.h"
#include "vocab/database.h"
#include "vocab/keyfaces.h"
#include "vocab/maps.h"
#include "vocab/overlay.h"
#include "vocab/pages.h"
#include "vocab/sequence.h"
#include "vocab/store.h"
#include "vocab/tutor.h"
#include "vocab/userarea.h"
#include "vocab/vocfiles.h"

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in vocab/pending.cpp.

// The icon picker: icon >= 0 starts with that icon's variants, -1 with the
// categories, -2 where the last run ended. picture receives 9 bytes, label
// (when not null) the icon's description cut to length. 1 chosen, 0 cancelled.
int ChooseIcon(int icon, char* picture, char* label, int length, int prompt1, int prompt2);
// Imported icons; the bitmap icon import of the transfer menu.
void DeleteAllImportedIcons();
void ImportBitmapIcons();
