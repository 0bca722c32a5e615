// Stand-ins for the parts of the vocabulary engine that are not built yet:
// the icon tutor (an empty store).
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

void IconTutor() {}
// An empty store, written as the one-byte file of an empty index.
void InitIconTutor(int) { it_dirty = 0; }
int SaveIconTutor() {
  static const uint8_t kEmpty[1] = {0xFF};
  std::string name = "TUTOR.X";
  name[6] = static_cast<char>('0' + user_area);
  return WriteVocabularyFile(DbFileName(name.c_str()), kEmpty, sizeof kEmpty);
}
void LoadIconTutor(int) {}
void UpdateIconTutor() {}

