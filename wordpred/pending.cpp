// Stand-ins for word prediction until it is built: the word-prediction menu.
#include "runtime/commands_calls.h"

int WordPredictionMenu() { return 0; }
