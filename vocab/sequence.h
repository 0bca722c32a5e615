// The icon-sequence engine: in icon communication mode every icon key adds its
// icon to the sequence, and after each icon the engine decides whether the
// icons so far complete a stored sequence, lead to longer ones, both, or
// nothing; a complete sequence yields its stored message. It also keeps the
// selection strip and the key faces in step, links icon prefixes to dynamic
// activities, switches between icon mode and the spelling page, and offers the
// modal chooser that storing, editing and erasing pick a sequence with.
#pragma once

#include <cstdint>

#include "input/decode.h"  // IconSeqSTRUCT, icon_seq, seq_len, respell

// seq_state.
enum {
  SEQ_EMPTY = -120,    // no icons
  SEQ_NONE = 0,        // nothing stored starts with these icons
  SEQ_PREFIX = 1,      // only longer sequences exist
  SEQ_COMPLETE = 2,    // a stored sequence matches (nothing longer, or the choice was forced)
  SEQ_AMBIGUOUS = 3,   // a stored sequence matches and longer ones exist
};

// Codes above the icons (never stored): the forcing icon takes the complete
// match now although longer sequences exist; the placeholder is shown when the
// icons entered match nothing. The byte after the last icon is ICON_END, or one
// of these two.
enum { ICON_FORCE = 185, ICON_PLACEHOLDER = 242, ICON_END = 0xFF };

extern int seq_state;
extern int seq_msg_len;         // length of the message the last AddIconToSequence returned
extern int seq_peeking;         // PeekKeyMessage is looking ahead
extern int seq_choosing;        // SelectIconSequence is choosing for storing or editing
extern int choice_strip_shown;  // the chooser's three keys (216-218) hold the top strip

// Adds icon (key is not used); *message receives the stored message of a
// complete sequence (a pool block the caller frees) or null. probe: a look-ahead
// that only resolves the state. Returns the new seq_state.
int AddIconToSequence(int icon, int key, char** message, int probe);
// DELETE-ICON, and DELETE-LAST-SELECTION in icon mode. Returns 1.
int DeleteLastIcon(int choosing);
void PopIcon();
// Starts a new sequence (keeping the first status.keep_icons icons with
// keepPrefix). Returns what RedrawSequence returns.
int ClearSequence(int keepPrefix, int redraw);
// Returns the new length; -1 when five icons are already entered.
int AppendIcon(int icon);
// Redraws the strip; with resolve also the state. Returns the search flags, or
// the length when nothing was searched.
int RedrawSequence(int resolve, int redrawAll);
// GOTO-PICTOLEX: back to icon communication mode (force: even when in it).
void GotoPictolex(int force);
// GOTO-SPELL without Spell One Word: the spelling keyboard, page 1. The
// argument (set when text entry asks) changes nothing.
void ShowSpellPage(int fromTextEntry);
// GOTO-SPELL with Spell One Word: the spelling keyboard until a word is spelled.
void GotoSpell();
// Shows the dynamic activity the entered icons link to, or removes one shown.
void ShowPrefixActivity();
// The activity the entered icons link to in SPELL_AREA, -1 when none.
int PrefixActivityLink();
// What the key at location would say now (a pool block), or null; changes nothing.
char* PeekKeyMessage(int location);
// The modal chooser. Returns 2 when ended by okCode, 1 when a complete sequence
// was reached with okCode 0, 0 on Cancel or with no icon entered. The chosen
// sequence stays in icon_seq.
int SelectIconSequence(const char* prompt, int okCode, int keepPrefix, int choosing);
