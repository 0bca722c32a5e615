// Stand-ins for the calls in sequence_calls.h that are not built anywhere yet:
// nothing is drawn, no dynamic activity is shown, the page editor has left no
// pictures.
#include "vocab/sequence_calls.h"

void DrawStatusPanel() {}
int dyn_act = -1;
void DrawActivityRow() {}
void DrawPage(int) {}
int page_editor_pictures = 0;
