// What the icon-sequence engine and the key faces call in other parts whose own
// headers do not declare it yet: one declaration each, named as their owners
// name them. Those not built anywhere yet have a stand-in in
// sequence_calls_pending.cpp until they land.
#pragma once

#include <cstdint>

struct KeyFaceSTRUCT;

// Key drawing and the key-picture cache.
void DrawKey(const KeyFaceSTRUCT* face, int blue);
void FlushKeyPictureCache();

// The status panel.
void DrawStatusPanel();

// Activities: the dynamic activity, the activity row and its commands.
#include "vocab/activity.h"

// Pages: drawing the current page's keys; the page-key editor left pictures of
// its own in the key-picture cache.
#include "vocab/pages.h"
extern int page_editor_pictures;

// The selection technique after a screen change.
void ResetSelection();
