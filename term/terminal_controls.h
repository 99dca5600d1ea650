#ifndef KESTO_TERM_TERMINAL_CONTROLS_H_
#define KESTO_TERM_TERMINAL_CONTROLS_H_

// The frame writer's controls and the look they draw in, built from the
// loaded terminfo entry and the settings.

#include <string>

#include "term/charset.h"
#include "term/frame_writer.h"
#include "term/palette.h"

/// How the PC's colours and characters are sent to the terminal.
struct TerminalLook {
  ColorMode color_mode = ColorMode::kNone;
  Charset charset = Charset::kUtf8;
  std::string codeset;  ///< the locale's, for Charset::kLocale
};

/// What the loaded entry says of its colours, with COLORTERM and
/// KESTO_PALETTE.
ColorFacts TerminfoColorFacts();

/// The look for the loaded entry: the colour mode by what the entry says and
/// by COLORTERM and KESTO_PALETTE, the character set by KESTO_CHARSET, by
/// `bbs_terminal` and by the locale's codeset.
TerminalLook ChooseLook(bool bbs_terminal);

/// The control strings of the loaded terminfo entry (see LoadTerminfo), for
/// `look`.
TerminalControls TerminfoControls(const TerminalLook& look);

#endif  // KESTO_TERM_TERMINAL_CONTROLS_H_
