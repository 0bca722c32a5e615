// Stand-ins for the calls in sequence_calls.h that are not built anywhere yet:
// nothing is drawn, the page editor has left no pictures.
#include "vocab/sequence_calls.h"

void DrawStatusPanel() {}
int page_editor_pictures = 0;
