// Stand-ins for the parts of the vocabulary engine that are not built yet:
// the icon picker (nothing chosen) and imported icons.
#include <cstdio>
#include <cstring>
#include <string>

#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

// No icon categories yet: nothing is ever chosen.
int ChooseIcon(int, char*, char*, int, int, int) { return 0; }
void DeleteAllImportedIcons() {}
void ImportBitmapIcons() {}
