// Fuzzes the import of the sibling device's infrared records: any bytes as a
// function record in an 8192-byte buffer. The result is the name alone or the
// name with a sound record behind it, never longer than the buffer; the
// sanitizers catch any read or write outside the buffers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/infrared.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"

namespace {

void IgnoreReport(const char*, const char*, int) {}

#define Require(ok)                                                        \
  do {                                                                     \
    if (!(ok)) {                                                           \
      std::fprintf(stderr, "irimport_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  program_error_sink = IgnoreReport;
  InitBufferPools();
  size = std::min(size, static_cast<size_t>(IR_RECORD_BYTES));
  // The record in a buffer of the size the importer is promised.
  std::vector<char> record(IR_RECORD_BYTES);
  std::memcpy(record.data(), data, size);
  int length = static_cast<int>(size);
  const int dropped = ir_import_dropped;
  ImportIrSignal(record.data(), &length);
  Require(length >= 0 && length <= IR_RECORD_BYTES);
  const void* nul = std::memchr(record.data(), 0, static_cast<size_t>(length));
  if (length != static_cast<int>(size) || ir_import_dropped != dropped) {
    Require(nul != nullptr);
    int at = static_cast<int>(static_cast<const char*>(nul) - record.data()) + 1;
    if (length > at) {
      int aligned = (at + 3) & ~3;
      Require(IrRecordBytes(record.data() + aligned, length - aligned) == length - aligned);
    }
  }
  return 0;
}
