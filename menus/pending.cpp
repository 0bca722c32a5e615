// Stand-ins for the device menus that are not built yet: the review lists
// nothing.
#include "menus/devicemenus.h"

int review_kind = REVIEW_ALL, review_method = REVIEW_STEP;
void ReviewVocabulary(int, int) {}
