// mktoolbox: writes the toolbox transfer file from the table in toolbox_table.h.
//
//   mktoolbox OUTFILE        writes the file (data/VOC/Default/Toolbox.xfr in the tree)
//
// The file is written with the device's own transfer writer, as a one-area
// file: the header line, the page header of page 3 (its layout code and the
// name "TOOLBOX"), then one record per key whose message is the key's
// function token, then the end line. The output depends only on the table.

#include <cstdio>
#include <cstring>

#include "comm/xfr.h"
#include "runtime/buffers.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "tools/mktoolbox/toolbox_table.h"

namespace {

// One page record: {253, page key...} and its structured data.
int WritePageRecord(const uint8_t* key, int key_len, const char* label, const char* message, int message_len,
                    int colour) {
  uint8_t xkey[8] = {XFR_KEY_PAGE};
  std::memcpy(xkey + 1, key, key_len);
  XfrItem item;
  item.colour = colour;
  item.label = label;
  item.label_len = label ? static_cast<int>(std::strlen(label)) : 0;
  item.message = message;
  item.message_len = message_len;
  uint8_t data[XFR_CHUNK * 2];
  int len = PackXfrItem(item, 0, data, sizeof data);
  if (len < 0) return 0;
  return SendXfrDbRecord('m', xkey, key_len + 1, data, len) == XFR_GOOD;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mktoolbox OUTFILE\n");
    return 2;
  }
  InitBufferPools();
  if (!OpenXfrHostFile(argv[1], 1)) {
    std::fprintf(stderr, "mktoolbox: cannot write %s\n", argv[1]);
    return 1;
  }
  // A save in file mode: every record is taken at once.
  xfr_file_mode = 1;
  doing_xfr = XFR_RUNNING;
  xfr_mode = XFR_MODE_SAVE;
  xfr_target_area = 1;
  xfr_error = 0;

  bool ok = SendXfrHeader(0) == XFR_GOOD;
  const uint8_t header[3] = {0x40, TOOLBOX_PAGE & 0x3F, TOOLBOX_PAGE >> 6};
  const char layout = toolbox::LAYOUT;
  ok = ok && WritePageRecord(header, 3, prompts[toolbox::NAME_TEXT], &layout, 1, 0);
  for (const toolbox::Key& k : toolbox::kKeys) {
    const uint8_t key[3] = {TOOLBOX_PAGE & 0x3F, TOOLBOX_PAGE >> 6, k.location};
    const char token[2] = {static_cast<char>(TK_LEAD), static_cast<char>(k.code)};
    ok = ok && WritePageRecord(key, 3, nullptr, token, 2, k.colour);
  }
  SendXfrEnd();  // the end line: a copy cut short is told from a whole one
  int closed = CloseXfrFile();
  doing_xfr = XFR_IDLE;
  if (!ok || closed != XFR_GOOD) {
    std::fprintf(stderr, "mktoolbox: writing %s failed\n", argv[1]);
    return 1;
  }
  return 0;
}
