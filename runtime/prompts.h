// Device texts: every text the device shows or speaks in its own screens (menu
// titles, item labels, button texts, message boxes, progress texts, spoken
// names of punctuation, log header lines, names of the predefined sets),
// addressed by number.
//
// Each entry is a NUL-terminated 8-bit text in the device character set (the
// character set of the device fonts), so bytes above 127 are device glyphs;
// read them as unsigned char. "\n" breaks a label or message into lines;
// "%s", "%d" and "%c" are filled by the caller, always with the entry as the
// format. Numbers that name no text hold "".
#pragma once

constexpr int MAX_PROMPTS = 1105;

extern const char* const prompts[MAX_PROMPTS];
