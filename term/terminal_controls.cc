#include "term/terminal_controls.h"

#include <langinfo.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "term/terminfo.h"

namespace {

const char* Cap(const char* name) { return TerminfoString(name); }

std::function<std::string(int)> OneParameter(const char* cap) {
  if (cap == nullptr) return {};
  return [cap](int n) { return TerminfoBytes(cap, n); };
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ExpandOne(std::string_view cap, int value) {
  return TerminfoBytes(std::string(cap).c_str(), value);
}

ColorStrings TerminfoColors(ColorMode mode) {
  ColorStrings s;
  s.plain = TerminfoBytes(Cap("sgr0"));
  s.bold = TerminfoBytes(Cap("bold"));
  s.reverse = TerminfoBytes(Cap("rev"));
  if (mode == ColorMode::kNone) return s;
  s.mode = mode;
  if (SetafDraws(mode, TerminfoColorFacts())) {
    s.foreground = OneParameter(Cap("setaf"));
    s.background = OneParameter(Cap("setab"));
  } else {
    // The frame writer speaks in the terminal's colour numbers.
    s.foreground = [mode](int ansi) {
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
  std::string smacs = TerminfoBytes(Cap("smacs"));
  std::string rmacs = TerminfoBytes(Cap("rmacs"));
  const char* acsc = Cap("acsc");
  const bool line_drawing = acsc && !smacs.empty() && !rmacs.empty();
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
  const char* setaf = Cap("setaf");
  return ColorFacts{
      .colors = TerminfoNumber("colors"),
      .rgb_flag = TerminfoFlag("RGB"),
      .setaf_takes_rgb = setaf && SetafTakesRgb(setaf, ExpandOne),
      .colorterm = Env("COLORTERM"),
      .choice = Env("KESTO_PALETTE"),
      .setaf_setab = setaf && Cap("setab"),
  };
}

TerminalLook ChooseLook(bool bbs_terminal) {
  TerminalLook look;
  const char* codeset = nl_langinfo(CODESET);
  look.codeset = codeset ? codeset : "";
  look.charset =
      ChooseCharset(Env("KESTO_CHARSET"), bbs_terminal, look.codeset);
  look.color_mode = ChooseColorMode(TerminfoColorFacts());
  return look;
}

TerminalControls TerminfoControls(const TerminalLook& look) {
  TerminalControls c;
  const char* cup = Cap("cup");
  c.move = [cup](int r, int col) { return TerminfoBytes(cup, r, col); };
  c.column = OneParameter(Cap("hpa"));
  c.right = OneParameter(Cap("cuf"));
  c.left = OneParameter(Cap("cub"));
  c.right1 = TerminfoBytes(Cap("cuf1"));
  c.left1 = TerminfoBytes(Cap("cub1"));
  c.row = OneParameter(Cap("vpa"));
  c.down = OneParameter(Cap("cud"));
  c.up = OneParameter(Cap("cuu"));
  c.up1 = TerminfoBytes(Cap("cuu1"));
  c.down1 = TerminfoBytes(Cap("cud1"));
  c.carriage_return = TerminfoBytes(Cap("cr"));
  c.clear = TerminfoBytes(Cap("clear"));
  c.scroll_up = TerminfoBytes(Cap("ind"));
  c.erase_line = TerminfoBytes(Cap("el"));
  c.erase_down = TerminfoBytes(Cap("ed"));
  c.erase_in_background = TerminfoFlag("bce");
  c.corner_safe = !TerminfoFlag("am") || TerminfoFlag("xenl");
  if (Cap("rmam") && Cap("smam")) {
    c.wrap_off = TerminfoBytes(Cap("rmam"));
    c.wrap_on = TerminfoBytes(Cap("smam"));
  }
  c.insert_char =
      Cap("ich1") ? TerminfoBytes(Cap("ich1")) : TerminfoBytes(Cap("ich"), 1);
  if (Cap("smir") && Cap("rmir")) {
    c.insert_on = TerminfoBytes(Cap("smir"));
    c.insert_off = TerminfoBytes(Cap("rmir"));
  }
  const ColorStrings colors = TerminfoColors(look.color_mode);
  c.colors = SendsColors(colors);
  c.attribute = [colors](std::optional<std::uint8_t> from, std::uint8_t to) {
    return AttributeChange(from, to, colors);
  };
  c.glyph = GlyphWriter(look);
  c.cursor_hide = TerminfoBytes(Cap("civis"));
  c.cursor_show = TerminfoBytes(Cap("cnorm"));
  if (const char* ss = Cap("Ss")) {
    // DECSCUSR styles: 1 blinking block, 3 blinking underline, as the PC's.
    c.cursor_look = [ss](CursorLook look) {
      return TerminfoBytes(ss, look == CursorLook::kUnderline ? 3 : 1);
    };
  }
  c.bell = Cap("bel") ? TerminfoBytes(Cap("bel")) : TerminfoBytes(Cap("flash"));
  c.reset = TerminfoBytes(Cap("sgr0")) + TerminfoBytes(Cap("op"));
  return c;
}
