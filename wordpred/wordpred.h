// Word prediction as the rest of the device sees it: the dictionary, the
// current word and its predictions, the prediction strip.
#pragma once

#include "menus/menu.h"
#include "runtime/status.h"
#include "wordpred/dictionary.h"
#include "wordpred/predict.h"
#include "wordpred/strip.h"

// WORD-PREDICT-MENU: the menu's result.
int WordPredictionMenu();
// The colour palette: edits *first (and *second, unless null) in place, palette
// indexes, each move written through at once; Cancel puts both back. parent is
// the menu it returns to (redrawn; null: none).
void ChooseHighlightColor(const MenuSTRUCT* parent, int* first, int* second);
