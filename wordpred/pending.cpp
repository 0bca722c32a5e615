// Stand-ins for word prediction until it is built: the word-prediction menu.
#include "wordpred/wordpred.h"

int WordPredictionMenu() { return 0; }
