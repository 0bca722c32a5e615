// What the activity-key and page-key editors share: the copy of the key being
// edited, its recording flags, the items both editors offer (text or recording,
// icon, label, colour, clearing) and the record copies of the page and activity
// copies to another user area.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vocab/database.h"
#include "vocab/vocfiles.h"

enum {
  EDIT_MESSAGE_MAX = 8149,
  EDIT_LABEL_MAX = 32,
  EDIT_OWNER = 49,  // pool owner of the editors' message blocks
};

struct EditKeySTRUCT {
  char* message = nullptr;  // pool block of 8192 bytes
  int length = 0;
  char picture[DB_MAX_PICTURE + 1] = {};
  char label[LABELLEN + 1] = {};
  int colour = 0;
  int recorded = 0;       // Type of Message: 0 text, 1 recorded
  int had_recording = 0;  // the stored record was recorded
  int has_recording = 0;  // a recording exists for the key (old or new)
  int new_recording = 0;  // a new recording waits in the temporary file
  uint8_t codes[4] = {};  // the key's record key: its recording's name
  int ncodes = 0;
  char letter = 0;  // 'A' activity keys, 'P' page keys
};

// The key the shared items work on, and how the editor redraws itself.
extern EditKeySTRUCT* edit_key;
extern void (*edit_redraw)();

// A fresh message block (0 when none could be had) and its release.
int AllocEditKey(EditKeySTRUCT& k);
void FreeEditKey(EditKeySTRUCT& k);
// Empties message, label, picture, colour and the recording flags.
void ClearEditKey(EditKeySTRUCT& k);
// After a store: a recording that no longer belongs to the key goes, a new one
// moves in. Runs only once the record is stored.
void SettleEditRecording(EditKeySTRUCT& k);

// Items of both editors. The requirement of an item: none, recorded only,
// text only.
enum { EDIT_ANY = 0, EDIT_RECORDED = 1, EDIT_TEXT = 2 };
// On drawing an item that does not apply it is hatched; selecting it beeps.
// True when the selection should act.
bool EditItemApplies(int event, int key, int keytype, int needs);
int EditRecordItem(int event, int key);
int EditListenItem(int event, int key);
int EditSpellDisplayItem(int event, int key);
int EditSpellMessageItem(int event, int key);
int EditImportItem(int event, int key);
int EditIconItem(int event, int key);
int EditLabelItem(int event, int key);
int EditTypeItem(int event, int key);
int EditColourItem(int event, int key);
// The two message lines of an editor after an import.
extern int edit_lines[2];

// A key face showing a record: picture, label (or else the first 32
// characters of message), colour; drawn at row, col of keyType.
struct KeyFaceSTRUCT;
void FillKeyFace(KeyFaceSTRUCT& face, int row, int col, int keyType, const char* picture, const char* label,
                 const char* message, int colour);

// The message box of an editor, with its title by the kind of message, and
// the preview key.
void DrawEditMessageBox(int x, int y);
void DrawEditPreview();

// A record copied whole, for the copies to another user area.
struct CopiedRecord {
  std::vector<uint8_t> key;
  std::string message;
  char picture[DB_MAX_PICTURE + 1] = {};
  char label[LABELLEN + 1] = {};
  int recorded = 0;
  int colour = 0;
  uint8_t extra[8] = {};
  int elen = 0;
};
// Every record of area whose key begins with prefix (the shared iterator is
// kept as it was).
std::vector<CopiedRecord> CopyRecordsWithPrefix(int area, const uint8_t* prefix, int plen);
// One record read whole; false when none.
bool CopyRecord(int area, const uint8_t* key, int ilen, CopiedRecord& out);
int StoreCopiedRecord(int area, const CopiedRecord& r);

// Records changed in memory and their recordings changed on disk, written
// together at once: a message and its recording go in both or neither. Keep
// each record before it is changed; then change the records and, inside the
// change, the recordings (MoveTempRecording, DeleteRecording, writes);
// Commit writes the files of the records' areas with them in one change, and
// nothing else: the device's other unsaved changes wait for the next save.
class CRecordingChange {
 public:
  CRecordingChange();
  void Keep(int area, const uint8_t* key, int ilen);
  // 1 written. 0 when a file could not be written: nothing of the change went
  // in, each record kept is as it was again (its area as unsaved as it was
  // before), and one box names the file, the reason and then not_done.
  int Commit(const char* not_done);

 private:
  struct Kept {
    int area;
    std::vector<uint8_t> key;
    bool had;
    CopiedRecord record;
  };
  std::vector<Kept> kept_;
  // Each area of the records, with its dirty flag before the change.
  std::vector<std::pair<int, int>> areas_;
  CVocabularyChange change_;
};

// A grid of up to 36 keys (rows 0-3, columns 0-8) that toggle a selection,
// with Help, More Items, Cancel and OK: the copy choosers. names[i] is what
// key i shows; picture and colour may be empty. Returns 1 on OK with
// selected filled, 0 on Cancel.
struct SelectEntry {
  std::string name;
  std::string picture;
  int colour = 0;
};
int RunSelectionGrid(const std::vector<SelectEntry>& entries, std::vector<char>& selected, int helpTopic,
                     int textIndex);
