// A limit of a headless start and quit: the least a program does that speaks
// through eSpeak NG and draws its labels with fontconfig and FreeType. It is
// linked to those libraries (so the loader maps them and what they need, as it
// must for the device), reads each file named on its command line whole, and
// exits 0. It calls none of them: their work is the device's to beat.
#include <espeak-ng/speak_lib.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 0) {  // never: keeps the libraries linked
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FcInit();
    espeak_Info(nullptr);
  }
  std::vector<char> buf(1 << 16);
  for (int i = 1; i < argc; i++) {
    FILE* f = std::fopen(argv[i], "rb");
    if (!f) {
      std::fprintf(stderr, "startreads_minimal: cannot read %s\n", argv[i]);
      return 1;
    }
    while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
    }
    std::fclose(f);
  }
  return 0;
}
