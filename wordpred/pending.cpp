// Stand-ins for word prediction until it is built: the word-prediction menu
// and the colour palette (the colours stay as they are).
#include "wordpred/wordpred.h"

int WordPredictionMenu() { return 0; }
void ChooseHighlightColor(const MenuSTRUCT*, int*, int*) {}
