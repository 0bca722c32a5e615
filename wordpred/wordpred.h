// Word prediction as the rest of the device sees it: the dictionary, the
// current word and its predictions, the prediction strip.
#pragma once

#include "runtime/status.h"
#include "wordpred/dictionary.h"
#include "wordpred/predict.h"
#include "wordpred/strip.h"

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in wordpred/pending.cpp.

int WordPredictionMenu();
