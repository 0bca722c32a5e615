// Screen capture (the device screen as a 24-bit bitmap file shown in the
// user's graphics program) and the launchers of the graphics program and the
// word processor: the program's own association, else the usual program of
// the desktop, else the user's choice, which is stored as the association.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/programs.h"
#include "platform/script.h"
#include "platform/settings.h"
#include "screen/screen.h"

int association_stored = 0;

namespace {

const char kTitle[] = "Tessary/Mirelock Boardwright - Apr 25 2005";
const char kCaptureFile[] = "BMP\\SCREENDUMP.BMP";

// The twins differ only in these.
struct Launcher {
  const char* extension;                  // ".BMP", ".RTF"
  std::vector<const char*> usual;         // the desktop's usual programs, in order
  const char* question;                   // %s: the usual program's name
  plat::FileFilter filter;
  const char* chooser_title;
};
const Launcher kGraphics = {
    ".BMP",
    {"xdg-open"},
    "Screen print bitmap will be displayed in the %s graphics program.\n\nDo you want to choose your own graphics "
    "program to use?",
    {"Graphics Programs (*)", "*"},
    "Select a Graphics program"};
const Launcher kWordProcessor = {".RTF",
                                 {"lowriter", "abiword", "xdg-open"},
                                 "%s is the default Word Processor.\n\nDo you want to choose your own Word Processor "
                                 "to use?",
                                 {"Word Processor (*)", "*"},
                                 "Select a Word Processor"};

// The launcher's boxes name host programs, folders and files as they are (UTF-8).
void InfoBox(const std::string& text) {
  if (plat::HaveHost()) plat::host().MessageBox(text, kTitle, plat::BOX_OK, plat::BOX_ICON_INFO | plat::BOX_TEXT_UTF8);
}

// The texts of the boxes due for programs that ended with an error while
// watched, filled by the threads that watch them. Never destroyed: a watch
// may end while the program does.
std::mutex& failures_m = *new std::mutex;
std::vector<std::string>& failures = *new std::vector<std::string>;

// What the exit codes of the desktop's own helpers (xdg-open, xdg-email) mean.
std::string HelperExitMeaning(const std::string& program, int wait_status) {
  std::string name = program.substr(program.find_last_of('/') + 1);
  if (name.rfind("xdg-", 0) != 0 || !WIFEXITED(wait_status)) return "";
  switch (WEXITSTATUS(wait_status)) {
    case 1: return ": it did not understand its arguments";
    case 2: return ": the file was not found";
    case 3: return ": it found no program to do it with";
    case 4: return ": the action failed";
    default: return "";
  }
}

std::string FailureText(const std::string& lead, const std::string& how, const std::string& about) {
  return lead + "\n\n" + how + (about.empty() ? "" : "\n\n" + about);
}

std::string AssociationKey(const Launcher& l) { return std::string(kProgramKey) + "\\Extensions\\" + l.extension; }

// Keeps the current directory over a dialog or a search.
class KeepDirectory {
 public:
  KeepDirectory() : have_(getcwd(dir_, sizeof dir_) != nullptr) {}
  ~KeepDirectory() {
    if (have_ && chdir(dir_) != 0) {
    }
  }
  KeepDirectory(const KeepDirectory&) = delete;
  KeepDirectory& operator=(const KeepDirectory&) = delete;

 private:
  char dir_[PATH_MAX];
  bool have_;
};

int ReadAssociation(const Launcher& l, std::string& out) {
  association_stored = 0;
  out.clear();
  std::string v;
  if (!plat::GetSetting(AssociationKey(l), v)) return 0;
  if (v.find('%') != std::string::npos) v = plat::ExpandEnvironment(v);
  size_t caret = v.find('^');
  if (caret != std::string::npos) v.erase(caret);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  // A program that is gone (or never was one) counts as none: the search starts again.
  if (v.empty() || v[0] != '/' || !plat::IsExecutableFile(v)) return 0;
  out = v;
  association_stored = 1;
  return 1;
}

int StoreAssociation(const Launcher& l, const std::string& path) {
  association_stored = 0;
  if (path.empty() || !plat::SettingsWritable()) return 0;
  if (!plat::SetSetting(AssociationKey(l), path + " ^" + l.extension)) return 0;
  association_stored = 1;
  return 1;
}

int Choose(const Launcher& l, std::string* out);

// The usual program into out (its name in the question); with ask the user
// may choose another. 0 when there is none.
int Find(const Launcher& l, std::string& out, bool ask) {
  out.clear();
  const char* name = nullptr;
  for (const char* candidate : l.usual) {
    out = plat::FindOnPath(candidate);
    if (!out.empty()) {
      name = candidate;
      break;
    }
  }
  if (out.empty()) return 0;
  if (!ask) return StoreAssociation(l, out);
  char text[512];
  std::snprintf(text, sizeof text, l.question, name);
  // The program at hand is the default: choosing another is the user's decision.
  int answer = plat::HaveHost()
                   ? plat::host().MessageBox(text, kTitle, plat::BOX_YESNO | plat::BOX_DEFAULT_SECOND,
                                            plat::BOX_ICON_INFO | plat::BOX_TEXT_UTF8)
                   : plat::ANSWER_NO;
  if (answer != plat::ANSWER_YES) {
    if (!association_stored) StoreAssociation(l, out);
    return 1;
  }
  out.clear();
  KeepDirectory keep;
  Choose(l, &out);
  return 1;
}

// The chooser: with out, the chosen program goes there; without (the
// Preferences commands) an existing association starts the dialog and, when
// there is none, the usual program is stored without a dialog.
int Choose(const Launcher& l, std::string* out) {
  KeepDirectory keep;
  plat::FileDialogRequest request;
  request.title = l.chooser_title;
  request.filters = {l.filter};
  request.directory = InstallParentDir();
  std::string current;
  if (!out) {
    if (ReadAssociation(l, current)) {
      request.initial = current;
    } else {
      std::string found;
      if (Find(l, found, false)) return 1;
      if (&l == &kWordProcessor) return 0;
    }
  }
  std::string chosen;
  bool ok = plat::HaveHost() ? plat::host().FileDialog(request, chosen) : plat::ScriptedFileDialog(request, chosen);
  if (!ok) return 0;
  if (!chosen.empty() && chosen[0] != '/') {
    char dir[PATH_MAX];
    if (getcwd(dir, sizeof dir)) chosen = std::string(dir) + "/" + chosen;
  }
  // Only a program the user can run is taken.
  if (!plat::IsExecutableFile(chosen)) return 0;
  if (chosen != current) {
    if (out) *out = chosen;
    if (!StoreAssociation(l, chosen)) return 0;
  }
  return 1;
}

// The program for a launch: association, usual program (asking once), choice.
bool ProgramFor(const Launcher& l, std::string& program) {
  if (ReadAssociation(l, program)) return true;
  if (!Find(l, program, true)) Choose(l, &program);
  if (program.empty()) return false;
  if (!association_stored) StoreAssociation(l, program);
  return true;
}

// Word processors that start with an empty document of their own when given
// no file; any other program (xdg-open, a chosen one) is handed a new file.
bool OpensEmptyDocument(const std::string& program) {
  std::string name = program.substr(program.find_last_of('/') + 1);
  return name == "lowriter" || name == "abiword" || name == "soffice" || name == "libreoffice";
}

// A new, empty RTF document that takes no existing name: "New Document.rtf",
// "New Document 2.rtf", ... in folder. Its path, or "" when none could be written.
std::string NewDocumentIn(const std::string& folder) {
  plat::RichText empty;
  std::string bytes = WriteDocument(empty, SAVE_RTF, 0, -1);
  for (int n = 1; n < 1000; n++) {
    std::string path = folder + "/New Document" + (n > 1 ? " " + std::to_string(n) : "") + ".rtf";
    int fd = plat::OpenHostFileToWrite(path, O_WRONLY | O_EXCL);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "";
    }
    bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (::close(fd) != 0) whole = false;
    if (whole) return path;
    ::unlink(path.c_str());
    return "";
  }
  return "";
}

// The new document of New: in the data root's DOCUMENTS folder, else in the
// user's documents folder (or home).
std::string NewEmptyDocument() {
  if (auto folder = plat::ResolveForWrite("DOCUMENTS\\x")) {
    std::string dir = folder->substr(0, folder->find_last_of('/'));
    std::string path = NewDocumentIn(dir);
    if (!path.empty()) return path;
  }
  std::string documents = plat::UserDocumentsDir();
  return documents.empty() ? "" : NewDocumentIn(documents);
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace

std::vector<uint8_t> ScreenBitmap24() {
  const uint32_t row = ((SCREEN_WIDTH * 3u) + 3u) & ~3u;
  const uint32_t image = row * SCREEN_HEIGHT;
  const uint32_t colours = 0;
  std::vector<uint8_t> b(14 + 40 + colours * 4 + image);
  uint8_t* h = b.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, 40 + image + colours * 4 + 14);
  Put32(h + 10, 40 + colours * 4 + 14);
  Put32(h + 14, 40);
  Put32(h + 18, SCREEN_WIDTH);
  Put32(h + 22, SCREEN_HEIGHT);  // positive: the bottom row comes first
  Put16(h + 26, 1);
  Put16(h + 28, 24);
  Put32(h + 30, 0);  // no compression
  Put32(h + 34, image);
  uint8_t* bits = h + 54;
  CDisplayLock lock;
  for (int y = 0; y < SCREEN_HEIGHT; y++) {
    uint8_t* p = bits + static_cast<size_t>(SCREEN_HEIGHT - 1 - y) * row;
    const uint8_t* src = lock.m_pBits[y];
    for (int x = 0; x < SCREEN_WIDTH; x++) {
      uint32_t c = device_palette[src[x]];
      *p++ = static_cast<uint8_t>(c);        // blue
      *p++ = static_cast<uint8_t>(c >> 8);   // green
      *p++ = static_cast<uint8_t>(c >> 16);  // red
    }
  }
  return b;
}

int CaptureScreen() {
  // The screen as the user sees it: what was drawn and not yet shown goes out first.
  PaintScreen();
  std::vector<uint8_t> bmp = ScreenBitmap24();
  // Written whole under a temporary name and renamed: a failed write leaves no file.
  if (!plat::WriteFileAtomic(kCaptureFile, bmp.data(), bmp.size())) return 0;
  if (auto host = plat::ResolvePath(kCaptureFile)) SaveRecentFile(host->c_str(), CMD_MAIL_SCREEN_CAPTURE);
  return 1;
}

void ViewScreenPrint() {
  if (!CaptureScreen()) {
    InfoBox("Error creating screen print bitmap.");
    return;
  }
  KeepDirectory keep;
  auto file = plat::ResolvePath(kCaptureFile);
  if (!file) return;
  const std::string about = "The screen print bitmap was saved as " + *file +
                            ".\n\nFile > Preferences > Set Graphics Program chooses the program that shows it.";
  std::string program;
  if (!ProgramFor(kGraphics, program)) {
    InfoBox("Cannot locate graphics program to display screen print bitmap.\n\n" + about);
    return;
  }
  StartWatched({program, *file}, "Cannot open graphics program to display screen print bitmap.", about);
}

bool StartWatched(const std::vector<std::string>& argv, const std::string& lead, const std::string& about) {
  if (!plat::HaveHost() || argv.empty()) return false;
  const std::string program = argv[0];
  int error = plat::host().StartProgram(argv, [program, lead, about](int wait_status) {
    std::string how = program + " ended at once with " + plat::EndInWords(wait_status) +
                      HelperExitMeaning(program, wait_status) + ".";
    {
      std::lock_guard<std::mutex> l(failures_m);
      failures.push_back(FailureText(lead, how, about));
    }
    plat::PostMessage(plat::MSG_PROGRAM_FAILED);
  });
  if (error == 0) return true;
  InfoBox(FailureText(lead, program + " could not be started: " + std::strerror(error) + ".", about));
  return false;
}

void ShowFailedPrograms() {
  std::vector<std::string> now;
  {
    std::lock_guard<std::mutex> l(failures_m);
    now.swap(failures);
  }
  for (const std::string& text : now) InfoBox(text);
}

int ReadBmpAssociation(std::string& out) { return ReadAssociation(kGraphics, out); }
int StoreGraphicsProgram(const std::string& path) { return StoreAssociation(kGraphics, path); }
int FindGraphicsProgram(std::string& out, bool ask) { return Find(kGraphics, out, ask); }
int ChooseGraphicsProgram(std::string* out) { return Choose(kGraphics, out); }
int ReadRtfAssociation(std::string& out) { return ReadAssociation(kWordProcessor, out); }
int StoreWordProcessor(const std::string& path) { return StoreAssociation(kWordProcessor, path); }
int FindWordProcessor(std::string& out, bool ask) { return Find(kWordProcessor, out, ask); }
int ChooseWordProcessor(std::string* out) { return Choose(kWordProcessor, out); }

void OpenInWordProcessor(int askForFile, const char* path) {
  KeepDirectory keep;
  std::string program;
  if (!ProgramFor(kWordProcessor, program)) {
    InfoBox(std::string("Cannot locate Word Processor.") +
            (path && *path ? std::string("\n\nThe document was saved as ") + path + "." : ""));
    return;
  }
  std::vector<std::string> argv = {program};
  std::string about;  // what the document is, for a box
  if (askForFile) {
    plat::FileDialogRequest request;
    request.title = "Open Vocabulary Display Document";
    request.filters = {{"Text Files (*.TXT)", "*.TXT;*.txt"},
                       {"Rich Text Format (*.RTF)", "*.RTF;*.rtf"},
                       {"RTF w/o Objects (*.RTF)", "*.RTF;*.rtf"},
                       {"Textized", "*.TXT;*.txt"}};
    request.filter_index = 2;
    request.directory = InstallParentDir();
    char dir[PATH_MAX];
    if (request.directory.empty() && getcwd(dir, sizeof dir)) request.directory = dir;
    std::string file;
    bool ok = plat::HaveHost() ? plat::host().FileDialog(request, file) : plat::ScriptedFileDialog(request, file);
    struct stat st;
    if (!ok || file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    argv.push_back(file);
    about = "The document is ";
  } else if (path && *path) {
    argv.push_back(path);
    about = "The document was saved as ";
  } else if (!OpensEmptyDocument(program)) {
    std::string made = NewEmptyDocument();
    if (made.empty()) {
      InfoBox("Cannot make a new document for the Word Processor.");
      return;
    }
    argv.push_back(made);
    about = "The new document was saved as ";
  }
  // A document name that starts with '-' must not read as an option.
  if (argv.size() > 1 && argv[1][0] != '/') {
    char dir[PATH_MAX];
    if (getcwd(dir, sizeof dir)) argv[1] = std::string(dir) + "/" + argv[1];
  }
  if (argv.size() > 1) about += argv[1] + ".\n\n";
  about += "File > Preferences > Set Word Processor chooses the program that opens documents.";
  StartWatched(argv, "Cannot open Word Processor.", about);
}
