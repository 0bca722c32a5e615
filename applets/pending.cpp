// Stand-ins for the device's own tools until they are built: no notebook
// indicator.
#include <cstdio>

#include "applets/notebook.h"
#include "runtime/globals.h"

void SetNotebookIndicator(int) {}

