// Stand-ins for the desktop tools not built yet: the
// look-up, the sequence views, the link search and Write with Icons find
// nothing; the search index is built empty.
#include "desktop/desktop.h"

void FindVocabularyText(const char*, int, int, int) {}
int ShowCoreSequences(int) { return 0; }
int ShowDynamicActivities(int) { return 0; }
void RunSequenceTextDialog(int) {}
int ShowLinks(int, const char*) { return 0; }
void StartWriteWithIcons() {}
int WriteWithIconsWordEnd(int) { return 0; }
void RememberPluralSequences() {}
int BuildSearchIndex(std::vector<uint8_t>& store) {
  store.clear();
  return 1;
}
