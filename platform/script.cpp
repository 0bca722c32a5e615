#include "platform/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/clock.h"
#include "platform/devicechars.h"
#include "platform/platform.h"
#include "platform/programs.h"

namespace plat {

namespace {

std::vector<ScriptCommand> g_cmds;
size_t g_next = 0;
bool g_active = false;
int64_t g_wait_until = 0;
// The "wait for" command under way (none: nullptr), and when it gives up.
const ScriptCommand* g_awaiting = nullptr;
int64_t g_awaited_until = 0;
int g_close_posts = 0;
int64_t g_last_close = 0;
bool g_button_down = false;
std::deque<std::string> g_answers;
std::function<bool(const std::string&)> g_shot;

// The last box answered by its default: its text, when, how many times in a
// row it came straight back, and whether a command of the script ran since.
std::string g_box_text;
int64_t g_box_at = 0;
int g_box_repeats = 0;
bool g_ran_command = false;
// A backend feeds the script: this is a whole run, not a test of a part.
bool g_fed = false;

struct NamedKey {
  const char* name;
  uint32_t vk;
};
const NamedKey kKeys[] = {
    {"F1", VK_F1},     {"F2", VK_F2},       {"F3", VK_F3},     {"F4", VK_F4},
    {"F5", VK_F5},     {"F6", VK_F6},       {"F7", VK_F7},     {"F8", VK_F8},
    {"F9", VK_F9},     {"F10", VK_F10},     {"Enter", VK_RETURN}, {"Esc", VK_ESCAPE},
    {"Backspace", VK_BACK}, {"Delete", VK_DELETE}, {"Left", VK_LEFT}, {"Up", VK_UP},
    {"Right", VK_RIGHT}, {"Down", VK_DOWN}, {"Space", VK_SPACE},
};

// UTF-8 script text as device characters, by the keyboard's code page: typed
// text and a key leave out what the keyboard cannot type, as the window's
// keyboard does; a dialog's value shows it as '?', as a dialog field does.
std::string TypedText(const std::string& s) { return DeviceTextFromUtf8(s, 0); }
std::string FieldValue(const std::string& s) { return DeviceTextFromUtf8(s, '?'); }

uint32_t CharKey(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  return 0;
}

void PostChar(unsigned char c) {
  uint32_t vk = CharKey(c);
  if (vk) PostMessage(MSG_KEYDOWN, vk, 0);
  PostMessage(MSG_CHAR, c, 0);
  if (vk) PostMessage(MSG_KEYUP, vk, 0);
}

// A queued "answer file PATH" and "answer value TEXT".
const std::string kFileAnswer = "file ", kValueAnswer = "value ";

}  // namespace

uint32_t KeyByName(const std::string& name, char* character) {
  if (character) *character = 0;
  for (const NamedKey& k : kKeys)
    if (name == k.name) return k.vk;
  std::string d = TypedText(name);
  if (d.size() == 1) {
    if (character) *character = d[0];
    uint32_t vk = CharKey(static_cast<unsigned char>(d[0]));
    return vk ? vk : 0xFFFF;  // a character without a key identity of its own
  }
  return 0;
}

namespace {

constexpr int kScreenWidth = 800, kScreenHeight = 600;

// ScriptCommand::b of a key: pressed and let go (0), held down, let go.
constexpr int kKeyDown = 1, kKeyUp = 2;

// A whole decimal number within lo..hi (no sign for lo >= 0, no fraction, no
// trailing characters).
bool ParseInt(const std::string& token, long lo, long hi, int& out) {
  if (token.empty() || token.size() > 12) return false;
  size_t i = token[0] == '-' && lo < 0 ? 1 : 0;
  if (i == token.size()) return false;
  for (size_t j = i; j < token.size(); j++)
    if (token[j] < '0' || token[j] > '9') return false;
  long v = std::stol(token);
  if (v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A bad line as the error shows it: quoted, at most kEchoMax bytes of it.
constexpr size_t kEchoMax = 200;
std::string Echo(const std::string& line) {
  if (line.size() <= kEchoMax) return Quote(line);
  return Quote(line.substr(0, kEchoMax)) + "...";
}

}  // namespace

bool ParseScript(const std::string& source, std::vector<ScriptCommand>& out, std::string& error) {
  std::istringstream in(source);
  std::string line;
  int n = 0;
  auto fail = [&](const std::string& m) {
    error = std::to_string(n) + ": " + m + ": " + Echo(line);
    return false;
  };
  while (std::getline(in, line)) {
    n++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t s = line.find_first_not_of(" \t");
    if (s == std::string::npos || line[s] == '#') continue;
    std::istringstream ls(line.substr(s));
    std::string verb;
    ls >> verb;
    std::string rest;
    std::getline(ls, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    const std::vector<std::string> args = Words(rest);
    ScriptCommand c{};
    c.line = n;
    if (verb == "tap" || verb == "press" || verb == "release" || verb == "drag") {
      c.kind = verb == "tap" ? ScriptCommand::Tap : verb == "press" ? ScriptCommand::Press
               : verb == "release" ? ScriptCommand::Release : ScriptCommand::Drag;
      if (args.size() != 2 || !ParseInt(args[0], -99999, 99999, c.a) || !ParseInt(args[1], -99999, 99999, c.b))
        return fail("expected X Y");
      if (c.a < 0 || c.a >= kScreenWidth || c.b < 0 || c.b >= kScreenHeight)
        return fail("X Y outside the 800x600 screen (X 0..799, Y 0..599)");
    } else if (verb == "key" || verb == "ctrl") {
      c.kind = verb == "key" ? ScriptCommand::Key : ScriptCommand::Ctrl;
      c.text = rest;
      // "key NAME down" holds a key until "key NAME up" (the joystick's arrows).
      bool held = verb == "key" && args.size() == 2 && (args[1] == "down" || args[1] == "up");
      if (held) {
        uint32_t vk = KeyByName(args[0], nullptr);
        if (!vk || vk == 0xFFFF) return fail("unknown key");
        c.text = args[0];
        c.b = args[1] == "down" ? kKeyDown : kKeyUp;
      } else if (!KeyByName(rest, nullptr)) {
        return fail("unknown key");
      }
    } else if (verb == "type") {
      c.kind = ScriptCommand::Type;
      c.text = TypedText(rest);
      if (rest.empty()) return fail("expected the text to type");
    } else if (verb == "switch") {
      c.kind = ScriptCommand::Switch;
      if (args.size() != 2 || (args[0] != "1" && args[0] != "2") || (args[1] != "down" && args[1] != "up"))
        return fail("expected: switch 1|2 down|up");
      c.a = args[0][0] - '0';
      c.b = args[1] == "down";
    } else if (verb == "menu") {
      c.kind = ScriptCommand::Menu;
      if (args.size() != 1 || !ParseInt(args[0], 1, 65535, c.a)) return fail("expected a menu command id");
    } else if (verb == "display") {
      // A mouse button on the vocabulary display, at a character position of its document.
      c.kind = ScriptCommand::Display;
      const char* const buttons[] = {"click", "dblclick", "right"};
      const uint32_t messages[] = {MSG_LBUTTONDOWN, MSG_LBUTTONDBLCLK, MSG_RBUTTONDOWN};
      int which = -1;
      for (int i = 0; i < 3 && args.size() == 2; i++)
        if (args[0] == buttons[i]) which = i;
      if (which < 0 || !ParseInt(args[1], 0, 99999999, c.b)) return fail("expected: display click|dblclick|right POS");
      c.a = static_cast<int>(messages[which]);
    } else if (verb == "answer") {
      c.kind = ScriptCommand::Answer;
      bool button = args.size() == 1 && (args[0] == "ok" || args[0] == "cancel" || args[0] == "yes" || args[0] == "no");
      bool with_text = args.size() >= 2 && (args[0] == "file" || args[0] == "value");
      if (!button && !with_text)
        return fail("expected: answer ok|cancel|yes|no, answer file PATH or answer value TEXT");
      if (button) {
        c.text = args[0];
      } else {
        // The path is the host's; a value is typed into the device.
        std::string what = rest.substr(rest.find_first_not_of(" \t", rest.find(args[0]) + args[0].size()));
        c.text = args[0] + " " + (args[0] == "value" ? FieldValue(what) : what);
      }
    } else if (verb == "wait" && !args.empty() && args[0] == "for") {
      // wait for N LINE: the transcript lines that start with LINE, spaces and quotes included.
      c.kind = ScriptCommand::WaitFor;
      if (args.size() < 3 || !ParseInt(args[1], 1, 100000, c.a))
        return fail("expected: wait for N LINE (N 1..100000, LINE the start of a transcript line)");
      size_t at = rest.find(args[1], rest.find("for") + 3) + args[1].size();
      c.text = rest.substr(rest.find_first_not_of(" \t", at));
    } else if (verb == "wait") {
      c.kind = ScriptCommand::Wait;
      if (args.size() != 1 || !ParseInt(args[0], 0, 3600000, c.a))
        return fail("expected whole milliseconds (0..3600000)");
    } else if (verb == "shot") {
      c.kind = ScriptCommand::Shot;
      c.text = rest;
      if (rest.empty()) return fail("expected a file name");
    } else if (verb == "quit") {
      c.kind = ScriptCommand::Quit;
      if (!args.empty()) return fail("quit takes nothing after it");
    } else {
      return fail("unknown command");
    }
    out.push_back(c);
  }
  return true;
}

bool LoadScript(const std::string& path, std::string& error) {
  // A folder or a file that cannot be read is no script at all.
  std::string source;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    error = path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = path + ": is a folder, not a script";
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    source.append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  g_cmds.clear();
  if (!ParseScript(source, g_cmds, error)) {
    error = path + ":" + error;
    return false;
  }
  g_next = 0;
  g_active = true;
  g_wait_until = 0;
  g_awaiting = nullptr;
  WatchTranscript("");
  g_close_posts = 0;
  g_button_down = false;
  g_answers.clear();
  return true;
}

bool ScriptActive() { return g_active; }

int FeedScript() {
  g_fed = true;
  int64_t now = Milliseconds();
  if (now < g_wait_until) return static_cast<int>(g_wait_until - now);
  if (g_awaiting) {
    const uint64_t wanted = static_cast<uint64_t>(g_awaiting->a), seen = TranscriptLinesWatched();
    // On the device's time each awaited line wakes the backend's wait before
    // the time moves on, so it may run to the limit; with the host's time (the
    // Qt window) the script looks again every slice.
    if (seen < wanted && now < g_awaited_until)
      return static_cast<int>(OnDeviceTime() ? g_awaited_until - now
                                             : std::min<int64_t>(g_awaited_until - now, kWaitForSliceMs));
    WatchTranscript("");
    if (seen < wanted)
      Transcript("error " + Quote("wait for " + std::to_string(wanted) + " " + g_awaiting->text + ": " +
                                  std::to_string(seen) + " came in " + std::to_string(kWaitForMaxMs) + " ms"));
    g_awaiting = nullptr;
  }
  while (g_next < g_cmds.size()) {
    const ScriptCommand& c = g_cmds[g_next++];
    g_ran_command = true;
    switch (c.kind) {
      case ScriptCommand::Tap:
        PostMessage(MSG_LBUTTONDOWN, 1, MakePoint(c.a, c.b));
        PostMessage(MSG_LBUTTONUP, 0, MakePoint(c.a, c.b));
        g_button_down = false;
        return 0;
      case ScriptCommand::Press:
        g_button_down = true;
        PostMessage(MSG_LBUTTONDOWN, 1, MakePoint(c.a, c.b));
        return 0;
      case ScriptCommand::Release:
        g_button_down = false;
        PostMessage(MSG_LBUTTONUP, 0, MakePoint(c.a, c.b));
        return 0;
      case ScriptCommand::Drag:
        PostMessage(MSG_MOUSEMOVE, g_button_down ? 1 : 0, MakePoint(c.a, c.b));
        return 0;
      case ScriptCommand::Key:
      case ScriptCommand::Ctrl: {
        char ch = 0;
        uint32_t vk = KeyByName(c.text, &ch);
        bool ctrl = c.kind == ScriptCommand::Ctrl;
        if (c.b == kKeyUp) {
          PostMessage(MSG_KEYUP, vk, 0);
          return 0;
        }
        if (vk == 0xFFFF) {
          if (!ctrl) PostMessage(MSG_CHAR, static_cast<unsigned char>(ch), 0);
          return 0;
        }
        PostMessage(MSG_KEYDOWN, vk, ctrl ? KEYMOD_CTRL : 0);
        if (ch && !ctrl) PostMessage(MSG_CHAR, static_cast<unsigned char>(ch), 0);
        else if (vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SPACE)
          PostMessage(MSG_CHAR, vk, 0);
        if (c.b != kKeyDown) PostMessage(MSG_KEYUP, vk, 0);
        return 0;
      }
      case ScriptCommand::Type:
        for (unsigned char ch : c.text) PostChar(ch);
        if (!c.text.empty()) return 0;
        break;
      case ScriptCommand::Switch:
        PostMessage(c.b ? MSG_KEYDOWN : MSG_KEYUP, c.a == 1 ? '1' : '2', 0);
        return 0;
      case ScriptCommand::Menu:
        PostMessage(MSG_COMMAND, static_cast<uint32_t>(c.a), 0);
        return 0;
      case ScriptCommand::Display:
        PostMessage(MSG_DISPLAY_MOUSE, static_cast<uint32_t>(c.a), c.b);
        return 0;
      case ScriptCommand::Answer:
        g_answers.push_back(c.text);
        break;
      case ScriptCommand::Wait:
        g_wait_until = Milliseconds() + c.a;
        if (c.a > 0) return c.a;
        break;
      case ScriptCommand::WaitFor:
        WatchTranscript(c.text);
        g_awaiting = &c;
        g_awaited_until = now + kWaitForMaxMs;
        return OnDeviceTime() ? kWaitForMaxMs : kWaitForSliceMs;
      case ScriptCommand::Shot:
        if (!g_shot || !g_shot(c.text))
          Transcript("error " + Quote("cannot write " + c.text));
        else
          Transcript("shot " + Quote(c.text));
        break;
      case ScriptCommand::Quit:
        g_next = g_cmds.size();
        break;
    }
  }
  // The end of the script: close the window as the user would. A program that is
  // still running after three closes a second apart is ended, so a scripted run
  // never hangs.
  if (g_close_posts > 0 && now - g_last_close < 1000) return static_cast<int>(1000 - (now - g_last_close));
  if (g_close_posts >= 3) {
    Transcript("error " + Quote("the program did not end after the script"));
    ExitProcess(124);
  }
  g_close_posts++;
  g_last_close = now;
  PostMessage(MSG_CLOSE);
  return 0;
}

bool TakeAnswer(std::string& answer) {
  if (g_answers.empty()) {
    // "answer" may follow the command that opened the box.
    while (g_next < g_cmds.size() && g_cmds[g_next].kind == ScriptCommand::Answer)
      g_answers.push_back(g_cmds[g_next++].text);
  }
  if (g_answers.empty()) return false;
  answer = g_answers.front();
  g_answers.pop_front();
  g_ran_command = true;
  return true;
}

void NoteDefaultAnswer(const std::string& text) {
  if (!g_fed) return;
  int64_t now = Milliseconds();
  if (text == g_box_text && !g_ran_command && now - g_box_at < kBoxRepeatGapMs)
    g_box_repeats++;
  else
    g_box_repeats = 0;
  g_box_text = text;
  g_box_at = now;
  g_ran_command = false;
  if (g_box_repeats + 1 < kBoxRepeatsMax) return;
  Transcript("error " + Quote("the box " + Quote(text) + " came back " + std::to_string(kBoxRepeatsMax) +
                              " times with no answer: the run is ended"));
  ExitProcess(124);
}

void SetShotHandler(std::function<bool(const std::string&)> handler) { g_shot = std::move(handler); }

int HostOrScriptedMessageBox(const std::string& text, const std::string& caption, int buttons, int icon) {
  return HaveHost() ? host().MessageBox(text, caption, buttons, icon) : ScriptedMessageBox(text, buttons);
}

int ScriptedMessageBox(const std::string& text, int buttons) {
  struct Choice {
    const char* name;
    int answer;
  };
  std::vector<Choice> choices;
  const char* set = "OK";
  switch (buttons & BOX_BUTTONS_MASK) {
    case BOX_OKCANCEL: choices = {{"ok", ANSWER_OK}, {"cancel", ANSWER_CANCEL}}; set = "OK/Cancel"; break;
    case BOX_YESNOCANCEL:
      choices = {{"yes", ANSWER_YES}, {"no", ANSWER_NO}, {"cancel", ANSWER_CANCEL}};
      set = "Yes/No/Cancel";
      break;
    case BOX_YESNO: choices = {{"yes", ANSWER_YES}, {"no", ANSWER_NO}}; set = "Yes/No"; break;
    default: choices = {{"ok", ANSWER_OK}}; break;
  }
  std::string a;
  const Choice* pick = &choices[(buttons & BOX_DEFAULT_SECOND) && choices.size() > 1 ? 1 : 0];
  bool by_default = true;
  if (TakeAnswer(a)) {
    for (const Choice& c : choices)
      if (a == c.name) {
        pick = &c;
        by_default = false;
      }
  }
  Transcript("box " + Quote(text) + " [" + set + "] -> " + pick->name + (by_default ? " (default)" : ""));
  if (by_default) NoteDefaultAnswer(text);
  return pick->answer;
}

// The filter a scripted file takes: the one it starts with when its pattern
// fits the file's extension, else the first that fits, else the one it starts with.
int ScriptedFilter(const FileDialogRequest& request, const std::string& path) {
  size_t dot = path.find_last_of("./");
  std::string ext = dot != std::string::npos && path[dot] == '.' ? path.substr(dot) : "";
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto fits = [&](int index) {
    if (index < 1 || index > static_cast<int>(request.filters.size())) return false;
    std::string pattern = request.filters[index - 1].pattern;
    for (char& c : pattern) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !ext.empty() && pattern.find("*" + ext) != std::string::npos;
  };
  if (fits(request.filter_index)) return request.filter_index;
  for (int i = 1; i <= static_cast<int>(request.filters.size()); i++)
    if (fits(i)) return i;
  return request.filter_index;
}

bool ScriptedFileDialog(const FileDialogRequest& request, std::string& path) {
  std::string a;
  bool by_default = !TakeAnswer(a);
  bool chosen = !by_default && a.rfind(kFileAnswer, 0) == 0;
  if (chosen) path = a.substr(kFileAnswer.size());
  if (!chosen && a != "cancel") by_default = true;
  // Unanswered, an open dialog keeps the file it was opened with, when that exists.
  if (by_default && !request.save && !request.initial.empty()) {
    std::string initial = request.initial;
    if (initial[0] != '/' && !request.directory.empty()) initial = request.directory + "/" + initial;
    struct stat st;
    if (initial.find('*') == std::string::npos && ::stat(initial.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      path = initial;
      chosen = true;
    }
  }
  if (chosen && request.chosen_filter) *request.chosen_filter = ScriptedFilter(request, path);
  std::string shown = chosen ? Quote(path) : std::string("cancel");
  // Several files: the "answer file" lines that follow the first.
  if (chosen && request.multiple && request.paths) {
    request.paths->assign(1, path);
    while (!g_answers.empty() && g_answers.front().rfind(kFileAnswer, 0) == 0) {
      request.paths->push_back(g_answers.front().substr(kFileAnswer.size()));
      g_answers.pop_front();
      shown += " " + Quote(request.paths->back());
    }
  }
  // The folder it opened in, when the program chose one.
  if (!request.directory.empty()) Transcript("file folder " + Quote(request.directory));
  Transcript(std::string("file ") + (request.save ? "save " : "open ") + Quote(request.title) + " -> " + shown +
             (by_default ? " (default)" : ""));
  return chosen;
}

bool ScriptedDialog(DialogModel& model) {
  auto selections = [&] {
    std::string s;
    for (const DialogChoice& f : model.fields) {
      bool valid = f.selected >= 0 && f.selected < static_cast<int>(f.items.size());
      s += " " + Quote(valid ? f.items[f.selected] : "");
    }
    for (const DialogEdit& e : model.edits) s += " " + Quote(e.text);
    for (const DialogCheck& c : model.checks) s += std::string(c.checked ? " [x] " : " [ ] ") + Quote(c.label);
    return s;
  };
  // A value selects the entry of that text in the first field that has one.
  auto select = [&](const std::string& value) {
    for (DialogChoice& f : model.fields)
      for (size_t i = 0; i < f.items.size(); i++)
        if (f.items[i] == value) {
          f.selected = static_cast<int>(i);
          return true;
        }
    if (model.edits.empty()) return false;
    DialogEdit& e = model.edits.front();
    e.text = e.max_len > 0 && static_cast<int>(value.size()) > e.max_len ? value.substr(0, e.max_len) : value;
    return true;
  };
  for (;;) {
    std::string line = "dialog " + Quote(model.title) + selections() + " -> ";
    std::string a;
    bool answered = TakeAnswer(a);
    if (answered && a == "cancel") {
      Transcript(line + "cancel");
      return false;
    }
    if (!answered && model.cancel_is_default) {
      Transcript(line + "cancel (default)");
      return false;
    }
    bool value = answered && a.rfind(kValueAnswer, 0) == 0 && select(a.substr(kValueAnswer.size()));
    bool by_default = !(answered && (a == "ok" || value));
    Transcript(line + "ok" + (value ? selections() : "") + (by_default ? " (default)" : ""));
    if (!model.on_ok || model.on_ok(model)) return true;
    // Refused: the script answers again; with no answer left the dialog is cancelled.
    if (by_default) {
      Transcript("dialog " + Quote(model.title) + " -> cancel (default)");
      return false;
    }
  }
}

bool Host::FileDialog(const FileDialogRequest& request, std::string& path) { return ScriptedFileDialog(request, path); }

bool Host::RunDialog(DialogModel& model) { return ScriptedDialog(model); }

int Host::StartProgram(const std::vector<std::string>& argv, std::function<void(int)>) {
  Transcript(RunLine(argv));
  return 0;
}

void Host::DetailPopup(const std::string& text, int, int, int, int) { Transcript("popup " + Quote(text)); }

void Host::ShowNotice(const std::string& text, const std::string&) { Transcript("notice " + Quote(text)); }

void Host::ShowHelpWindow(const std::string& title, const std::vector<HelpTopic>& topics, int) {
  Transcript("help " + Quote(title) + " " + std::to_string(topics.size()) + " topics");
  for (const HelpTopic& t : topics) Transcript("help topic " + Quote(t.title));
}

}  // namespace plat
