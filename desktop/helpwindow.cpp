// Boardwright Help: the topics of HELP\DESKTOP.HLP (written by tools/mkhelp)
// listed beside the text of the chosen one, in a window of its own.
#include <cerrno>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/filereports.h"

namespace {

const char kHelpFile[] = "HELP\\DESKTOP.HLP";
constexpr size_t kHelpFileMax = 8u << 20;  // as the device's own help files
const char kTitle[] = "Boardwright Help";
const char kWelcomeTopic[] = "Welcome Message";

// A section marker of the file: "{W12}".
bool IsTopicMarker(const std::string& line) {
  if (line.size() < 4 || line.front() != '{' || line[1] != 'W' || line.back() != '}') return false;
  for (size_t i = 2; i + 1 < line.size(); i++)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

// Lines of one paragraph joined with blanks, paragraphs with an empty line.
void AddLine(std::string& text, const std::string& line, bool& blank_before) {
  if (line.empty()) {
    blank_before = !text.empty();
    return;
  }
  if (!text.empty()) text += blank_before ? "\n\n" : " ";
  blank_before = false;
  text += line;
}

std::string WelcomeParagraphs() {
  std::string out;
  for (const char* p = WelcomeText(); *p; p++)
    if (*p != '\r') out += *p;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The topics of the file; *error the reason it could not be read (0 when it
// was read).
std::vector<plat::HelpTopic> ReadTopics(int* error) {
  std::vector<plat::HelpTopic> topics;
  std::vector<uint8_t> bytes;
  *error = 0;
  if (!plat::ReadWholeFile(kHelpFile, bytes, kHelpFileMax)) {
    *error = errno ? errno : EIO;
    return topics;
  }
  std::string file(bytes.begin(), bytes.end());
  size_t at = file.find("{Desktop B}\r\n");
  size_t end = file.find("{Desktop E}");
  if (at == std::string::npos || end == std::string::npos || end < at) return topics;
  at += 13;
  bool want_title = false, blank_before = false;
  while (at < end) {
    size_t eol = file.find("\r\n", at);
    if (eol == std::string::npos || eol > end) eol = end;
    std::string line = file.substr(at, eol - at);
    at = eol + 2;
    if (IsTopicMarker(line)) {
      topics.push_back({});
      want_title = true;
      blank_before = false;
    } else if (!topics.empty() && want_title) {
      topics.back().title = line;
      want_title = false;
    } else if (!topics.empty()) {
      AddLine(topics.back().text, line, blank_before);
    }
  }
  for (plat::HelpTopic& t : topics)
    if (t.title == kWelcomeTopic) t.text += "\n\n" + WelcomeParagraphs();
  return topics;
}

}  // namespace

std::vector<plat::HelpTopic> DesktopHelpTopics() {
  int error = 0;
  return ReadTopics(&error);
}

void ShowDesktopHelp() {
  int error = 0;
  std::vector<plat::HelpTopic> topics = ReadTopics(&error);
  if (!plat::HaveHost()) return;
  if (topics.empty()) {
    // What is wrong with the file, as the device's own boxes say it.
    const std::string what = error == ENOENT ? "is missing"
                             : error         ? "cannot be read (" + ReadFailureReason(error) + ")"
                                             : "is damaged: it holds no help topics";
    plat::host().MessageBox("Boardwright Help cannot be shown: HELP\\DESKTOP.HLP in the data folder " + what + ".",
                            kTitle, plat::BOX_OK, plat::BOX_ICON_NONE);
    return;
  }
  plat::host().ShowHelpWindow(kTitle, topics, 0);
}
