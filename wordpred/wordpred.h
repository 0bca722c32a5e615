// Word prediction as the rest of the device sees it: the dictionary, the
// current word and its predictions, the prediction strip.
#pragma once

#include "menus/menu.h"
#include "runtime/status.h"
#include "wordpred/dictionary.h"
#include "wordpred/predict.h"
#include "wordpred/strip.h"

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in wordpred/pending.cpp.

int WordPredictionMenu();
// The colour palette: edits *first (and *second, unless null) in place, palette
// indexes; parent is the menu it returns to (null: none).
void ChooseHighlightColor(const MenuSTRUCT* parent, int* first, int* second);
