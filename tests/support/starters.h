// The shipped starter vocabularies as the device's own loader reads them: every
// stored icon sequence, activity key, tool key of the list of activities and
// page key, with the message it holds and the keys that reach it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "vocab/activity.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

namespace testenv {

// A message as stored: its bytes with the trailing blanks left out, and what
// the device speaks of it (its text, "" when it holds a function token).
struct StoredMessage {
  std::string bytes;
  std::string label;
  std::string picture;
  bool Command() const {
    for (char c : bytes)
      if (static_cast<uint8_t>(c) >= TK_LEAD) return true;
    return false;
  }
  std::string Said() const { return Command() ? "" : bytes; }
  // The code of its first token, -1 for none; the number its arguments name.
  int Code() const;
  int Number() const;
};

inline StoredMessage MakeStored(char* message, int length, const char* label, const char* picture) {
  StoredMessage m;
  if (message && length > 0) m.bytes.assign(message, static_cast<size_t>(length));
  while (!m.bytes.empty() && m.bytes.back() == ' ') m.bytes.pop_back();
  m.label = label ? label : "";
  m.picture = picture ? picture : "";
  if (message) BufFree(&message);
  return m;
}

inline int StoredMessage::Code() const {
  for (size_t i = 0; i + 1 < bytes.size(); i++)
    if (static_cast<uint8_t>(bytes[i]) >= TK_LEAD) return static_cast<uint8_t>(bytes[i + 1]);
  return -1;
}
inline int StoredMessage::Number() const {
  for (size_t i = 0; i + 3 < bytes.size(); i++)
    if (static_cast<uint8_t>(bytes[i]) == TK_LEAD_2ARGS)
      return DecodeWideNumber(reinterpret_cast<const uint8_t*>(bytes.data() + i + 2));
  return -1;
}

struct ShippedSequence {
  std::vector<int> locations;  // the keys of its icons
  std::string picture;         // the icon picture of its last key
  StoredMessage message;
};

struct ShippedActivity {
  int id = 0;
  std::string name;
  bool shown = false;
  std::vector<std::vector<StoredMessage>> rows;  // each row's keys, empty bytes for an empty key
};

struct ShippedPage {
  int number = 0, layout = 0, rows = 0, cols = 0;
  std::string name;
  std::vector<std::pair<int, StoredMessage>> keys;  // location, key
};

struct ShippedStarter {
  int layout = 0;
  bool list_shown = false;  // the first screen's activity row lists the activities
  int current_activity = -1;
  std::vector<ShippedSequence> sequences;
  std::vector<ShippedActivity> activities;           // in the order of the list
  std::vector<std::pair<int, StoredMessage>> tools;  // key of the activity row, tool key
  std::vector<ShippedPage> pages;
  int keys_per_row = 0;
};

// Reads a vocabulary folder of the shipped tree with the device's own loader.
inline ShippedStarter ReadShippedStarter(const char* folder) {
  ShippedStarter s;
  plat::SetDataRoot(TESSARY_SOURCE_DIR "/data");
  InitDatabase(1);
  SetFactoryDefaults(0);
  if (LoadVocabulary(folder, 0) != 1) {
    FreeDatabase();
    return s;
  }
  LoadPageNames();
  s.layout = status.locations();
  s.list_shown = status.get_activity() != 0;
  s.current_activity = status.act_id();
  s.keys_per_row = KEYS_PER_FRAME;
  std::vector<std::vector<uint8_t>> keys;
  for (int first = 0; first < 256; first++) {
    uint8_t prefix = static_cast<uint8_t>(first);
    if (PredictNextIcons(&prefix, 1, nullptr, PCT_AREA) <= 0) continue;
    uint8_t key[DB_MAX_KEY];
    int length = 0;
    while (NextPrefixMatch(&prefix, 1, key, &length) == 1) keys.emplace_back(key, key + length);
  }
  for (const std::vector<uint8_t>& k : keys) {
    char* message = nullptr;
    char label[LABELLEN + 1] = "";
    int n = LookupMessage(PCT_AREA, k.data(), static_cast<int>(k.size()), &message, nullptr, label);
    ShippedSequence q;
    for (uint8_t icon : k) q.locations.push_back(icontab[icon].location);
    q.picture = icontab[k.back()].picture;
    q.message = MakeStored(message, n, label, q.picture.c_str());
    s.sequences.push_back(q);
  }
  for (int p = 0; p < NumberOfActivities(); p++) {
    ShippedActivity a;
    a.id = GetActivityAt(p);
    int shown = 0, rows = 0;
    char label[LABELLEN + 1] = "";
    ReadActivityHeader(a.id, &shown, nullptr, &rows, nullptr, label, nullptr, nullptr);
    a.name = label;
    a.shown = shown != 0;
    for (int r = 0; r < rows; r++) {
      a.rows.emplace_back();
      for (int k = 0; k < KEYS_PER_FRAME; k++) {
        char* message = nullptr;
        char picture[DB_MAX_PICTURE + 1] = "", key_label[LABELLEN + 1] = "";
        int n = ReadActivityKey(a.id, r, k, &message, picture, key_label, nullptr, nullptr, nullptr);
        a.rows.back().push_back(MakeStored(message, n, key_label, picture));
      }
    }
    s.activities.push_back(a);
  }
  for (int k = 0; k < KEYS_PER_FRAME; k++) {
    if (!bIsActTool(k)) continue;
    const uint8_t tkey[2] = {ACT_TOOL_KEY, static_cast<uint8_t>(k)};
    char* message = nullptr;
    char picture[DB_MAX_PICTURE + 1] = "", label[LABELLEN + 1] = "";
    int n = LookupMessage(ACT_AREA, tkey, 2, &message, picture, label);
    s.tools.emplace_back(k, MakeStored(message, n, label, picture));
  }
  for (int p = TOOLBOX_PAGE + 1; p < MAX_PAGES; p++) {
    if (!page_names[p][0]) continue;
    ShippedPage page;
    page.number = p;
    page.name = page_names[p];
    ReadPageHeader(p, &page.layout, nullptr);
    GetOverlayRowsCols(page.layout, &page.rows, &page.cols);
    for (int r = 0; r < page.rows; r++)
      for (int c = 0; c < page.cols; c++) {
        char* message = nullptr;
        char picture[DB_MAX_PICTURE + 1] = "", label[LABELLEN + 1] = "";
        int n = ReadPageKey(p, r << 4 | c, &message, picture, label, nullptr, nullptr);
        if (n > 0)
          page.keys.emplace_back(r << 4 | c, MakeStored(message, n, label, picture));
        else if (message)
          BufFree(&message);
      }
    s.pages.push_back(page);
  }
  FreeDatabase();
  return s;
}

}  // namespace testenv
