/*
 * Turns the loaded terminal description, the locale and a few environment variables into the
 * strings and functions that drive the terminal. ChooseLook settles the character set and colour
 * mode first; TerminfoControls then takes that look and builds the controls, with colours from
 * TerminfoColors and characters from GlyphWriter. Both read the description through TerminfoString
 * and its kin, so it must be loaded before either is called. Some of the functions built here keep
 * pointers to the description's strings and expand them only when called, so they depend on those
 * strings staying in place.
 */
#include "term/terminal_controls.h"

#include <langinfo.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "term/terminfo.h"

namespace {

// A missing capability gives an empty function, which a caller must test for, as calling it throws
// std::bad_function_call. Otherwise the pointer itself is captured, not a copy of the string.
std::function<std::string(int)> OneParameter(const char* cap) {
  if (cap == nullptr) return {};
  return [cap](int n) { return TerminfoBytes(cap, n); };
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The view need not end in a zero byte, so it is copied into a string before its c_str() is passed
// on.
std::string ExpandOne(std::string_view cap, int value) {
  return TerminfoBytes(std::string(cap).c_str(), value);
}

ColorStrings TerminfoColors(ColorMode mode) {
  ColorStrings s;
  s.plain = TerminfoBytes(TerminfoString("sgr0"));
  s.bold = TerminfoBytes(TerminfoString("bold"));
  s.reverse = TerminfoBytes(TerminfoString("rev"));
  // Without colour the foreground and background functions stay empty; only plain, bold and
  // reverse are filled in.
  if (mode == ColorMode::kNone) return s;
  s.mode = mode;
  if (SetafDraws(mode, TerminfoColorFacts())) {
    s.foreground = OneParameter(TerminfoString("setaf"));
    s.background = OneParameter(TerminfoString("setab"));
  } else {
    // The frame writer speaks in the terminal's colour numbers.
    s.foreground = [mode](int ansi) {
      // PcColor turns the terminal's number back into the PC's, which is what ForegroundSgr is
      // given.
      return ForegroundSgr(PcColor(ansi), mode);
    };
    s.background = [mode](int ansi) {
      return BackgroundSgr(PcColor(ansi), mode);
    };
  }
  return s;
}

// Appends what shows a PC character, line drawing between smacs and rmacs.
std::function<void(std::string&, std::uint8_t)> GlyphWriter(
    const TerminalLook& look) {
  if (look.charset == Charset::kUtf8) return AppendUtf8Glyph;
  std::string smacs = TerminfoBytes(TerminfoString("smacs"));
  std::string rmacs = TerminfoBytes(TerminfoString("rmacs"));
  const char* acsc = TerminfoString("acsc");
  // All three strings are needed: without a way in and out of the line-drawing set, acsc is
  // withheld from the table.
  const bool line_drawing = acsc && !smacs.empty() && !rmacs.empty();
  // Shared, so that copies of the returned function use one table instead of each copying it.
  auto table = std::make_shared<const GlyphTable>(BuildGlyphTable(
      look.charset,
      look.charset == Charset::kLocale ? CodesetEncoder(look.codeset)
                                       : Encoder(),
      line_drawing ? acsc : ""));
  return [table, smacs, rmacs](std::string& out, std::uint8_t ch) {
    const CellGlyph& g = (*table)[ch];
    if (g.line_drawing) {
      out += smacs + g.bytes + rmacs;
    } else {
      out += g.bytes;
    }
  };
}

}  // namespace

ColorFacts TerminfoColorFacts() {
  const char* setaf = TerminfoString("setaf");
  return ColorFacts{
      .colors = TerminfoNumber("colors"),
      .rgb_flag = TerminfoFlag("RGB"),
      .setaf_takes_rgb = setaf && SetafTakesRgb(setaf, ExpandOne),
      .colorterm = Env("COLORTERM"),
      .choice = Env("KESTO_PALETTE"),
      .setaf_setab = setaf && TerminfoString("setab"),
  };
}

TerminalLook ChooseLook(bool bbs_terminal) {
  TerminalLook look;
  // nl_langinfo answers for the locale now in force, so the caller must have called setlocale
  // first, as OpenTerminal and DescribeTerminal do.
  const char* codeset = nl_langinfo(CODESET);
  look.codeset = codeset ? codeset : "";
  look.charset =
      ChooseCharset(Env("KESTO_CHARSET"), bbs_terminal, look.codeset);
  look.color_mode = ChooseColorMode(TerminfoColorFacts());
  return look;
}

TerminalControls TerminfoControls(const TerminalLook& look) {
  TerminalControls c;
  const char* cup = TerminfoString("cup");
  // Unlike the optional moves below, cup has no null check here; LoadTerminalType has already
  // refused a description without it.
  c.move = [cup](int r, int col) { return TerminfoBytes(cup, r, col); };
  c.column = OneParameter(TerminfoString("hpa"));
  c.right = OneParameter(TerminfoString("cuf"));
  c.left = OneParameter(TerminfoString("cub"));
  c.right1 = TerminfoBytes(TerminfoString("cuf1"));
  c.left1 = TerminfoBytes(TerminfoString("cub1"));
  c.row = OneParameter(TerminfoString("vpa"));
  c.down = OneParameter(TerminfoString("cud"));
  c.up = OneParameter(TerminfoString("cuu"));
  c.up1 = TerminfoBytes(TerminfoString("cuu1"));
  c.down1 = TerminfoBytes(TerminfoString("cud1"));
  c.carriage_return = TerminfoBytes(TerminfoString("cr"));
  c.clear = TerminfoBytes(TerminfoString("clear"));
  c.scroll_up = TerminfoBytes(TerminfoString("ind"));
  c.erase_line = TerminfoBytes(TerminfoString("el"));
  c.erase_down = TerminfoBytes(TerminfoString("ed"));
  c.erase_in_background = TerminfoFlag("bce");
  // Only a terminal with am but not xenl gets false: with both, the test is false or true, hence
  // true.
  c.corner_safe = !TerminfoFlag("am") || TerminfoFlag("xenl");
  // Taken only as a pair, so that wrapping is never turned off without a way to turn it on again.
  if (TerminfoString("rmam") && TerminfoString("smam")) {
    c.wrap_off = TerminfoBytes(TerminfoString("rmam"));
    c.wrap_on = TerminfoBytes(TerminfoString("smam"));
  }
  c.insert_char = TerminfoString("ich1")
                      ? TerminfoBytes(TerminfoString("ich1"))
                      : TerminfoBytes(TerminfoString("ich"), 1);
  if (TerminfoString("smir") && TerminfoString("rmir")) {
    c.insert_on = TerminfoBytes(TerminfoString("smir"));
    c.insert_off = TerminfoBytes(TerminfoString("rmir"));
  }
  const ColorStrings colors = TerminfoColors(look.color_mode);
  c.colors = SendsColors(colors);
  c.attribute = [colors](std::optional<std::uint8_t> from, std::uint8_t to) {
    return AttributeChange(from, to, colors);
  };
  c.glyph = GlyphWriter(look);
  c.cursor_hide = TerminfoBytes(TerminfoString("civis"));
  c.cursor_show = TerminfoBytes(TerminfoString("cnorm"));
  if (const char* ss = TerminfoString("Ss")) {
    // DECSCUSR styles: 1 blinking block, 3 blinking underline, as the PC's.
    c.cursor_look = [ss](CursorLook look) {
      return TerminfoBytes(ss, look == CursorLook::kUnderline ? 3 : 1);
    };
  }
  c.bell = TerminfoString("bel") ? TerminfoBytes(TerminfoString("bel"))
                                 : TerminfoBytes(TerminfoString("flash"));
  c.reset = TerminfoBytes(TerminfoString("sgr0")) +
            TerminfoBytes(TerminfoString("op"));
  return c;
}
