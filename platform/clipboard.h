// The clipboard of the desktop, for the vocabulary display's Cut, Copy and
// Paste: what they put there other programs paste, and what other programs
// put there they paste.
#pragma once

#include <string>

#include "platform/richtext.h"

namespace plat {

// Puts [start, end) of doc on the clipboard: as text and, where it holds
// pictures, as rich text with them.
void SetClipboard(const RichText& doc, int start, int end);
// The clipboard's text as device characters (one the device has no code for
// becomes '?'), paragraphs as "\r\n".
std::string ClipboardText();

// A host with a desktop sets the two (GUI thread); without them (a headless
// run) the clipboard is the program's own, its text only.
struct ClipboardHooks {
  void (*set)(const RichText& doc, int start, int end) = nullptr;
  std::string (*text)() = nullptr;
};
void SetClipboardHooks(const ClipboardHooks& hooks);

}  // namespace plat
