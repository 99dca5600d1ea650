#include "term/palette.h"

#include <string>
#include <string_view>

namespace {

constexpr Rgb kPc[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA}, {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA}, {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
};

constexpr std::uint8_t kCubeLevel[6] = {0, 95, 135, 175, 215, 255};

int Distance2(Rgb a, Rgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

bool IsTrueColorName(std::string_view s) {
  return s == "truecolor" || s == "24bit";
}

// The terminal's own colours: 16 from 16, 8 from 8, else none.
ColorMode OwnColors(const ColorFacts& facts) {
  if (!facts.setaf_setab || !ShowsColors(facts.colors)) return ColorMode::kNone;
  return facts.colors >= 16 ? ColorMode::kSixteen : ColorMode::kEight;
}

// An entry whose setaf takes 24-bit values: its colours 8-15 are RGB values
// (near black), not the bright colours.
bool DirectColor(const ColorFacts& facts) {
  return facts.rgb_flag || (facts.colors > 256 && facts.setaf_takes_rgb);
}

std::string Rgb24(Rgb c) {
  return std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
         std::to_string(c.b);
}

}  // namespace

Rgb PcRgb(int pc) { return kPc[pc & 15]; }

Rgb Rgb256(int index) {
  if (index >= 232) {
    auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {v, v, v};
  }
  int i = index - 16;
  return {kCubeLevel[i / 36], kCubeLevel[i / 6 % 6], kCubeLevel[i % 6]};
}

int Nearest256(Rgb c) {
  int best = 16;
  int best_distance = Distance2(c, Rgb256(16));
  for (int i = 17; i < 256; ++i) {
    int d = Distance2(c, Rgb256(i));
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

bool ShowsColors(int colors) { return colors >= 8; }

ColorMode ChooseColorMode(const ColorFacts& facts) {
  const ColorMode own = OwnColors(facts);
  if (own == ColorMode::kNone) return own;
  if (facts.choice == "terminal") return own;
  if (DirectColor(facts) || IsTrueColorName(facts.colorterm))
    return ColorMode::kRgb;
  if (facts.colors >= 256) return ColorMode::k256;
  return own;
}

bool SetafDraws(ColorMode mode, const ColorFacts& facts) {
  return (mode == ColorMode::kEight || mode == ColorMode::kSixteen) &&
         !DirectColor(facts);
}

bool SetafTakesRgb(std::string_view setaf,
                   std::string (*expand)(std::string_view cap, int value)) {
  // Brown has three different non-zero parts, so a formula that takes the
  // value apart shows all three; either separator is an RGB form.
  const std::string out = expand(setaf, 0xAA5500);
  return out.find("2;170;85;0") != std::string::npos ||
         out.find("2:170:85:0") != std::string::npos ||
         out.find("2::170:85:0") != std::string::npos;
}

namespace {

// The parameters of one colour; `base` 30 for the foreground, 40 for the
// background.
std::string OneColor(int pc, int base, ColorMode mode) {
  const int extended = base + 8;  // 38 or 48
  switch (mode) {
    case ColorMode::kNone:
      return {};
    case ColorMode::kEight:
      return std::to_string(base + AnsiColor(pc & 7));
    case ColorMode::kSixteen: {
      int n = AnsiColor(pc);
      return std::to_string(n < 8 ? base + n : base + 60 + n - 8);
    }
    case ColorMode::k256:
      return std::to_string(extended) + ";5;" +
             std::to_string(Nearest256(PcRgb(pc)));
    case ColorMode::kRgb:
      return std::to_string(extended) + ";2;" + Rgb24(PcRgb(pc));
  }
  return {};
}

}  // namespace

std::string ForegroundSgr(int pc, ColorMode mode) {
  return "\x1b[" + OneColor(pc & 15, 30, mode) + "m";
}

std::string BackgroundSgr(int pc, ColorMode mode) {
  return "\x1b[" + OneColor(pc & 7, 40, mode) + "m";
}

// --- The terminal's colour numbers -----------------------------------------

int AnsiColor(int pc) {
  // The PC counts blue, green, red; ANSI counts red, green, blue.
  static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc & 8) + kBase[pc & 7];
}

// Swapping the red and blue bits back is the same swap.
int PcColor(int ansi) { return AnsiColor(ansi); }

CellStyle StyleOf(std::uint8_t attr, ColorMode mode) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  switch (mode) {
    case ColorMode::kSixteen:
    case ColorMode::k256:
    case ColorMode::kRgb:
      return CellStyle{AnsiColor(fg), AnsiColor(bg), false, false};
    case ColorMode::kEight:
      return CellStyle{AnsiColor(fg & 7), AnsiColor(bg), fg >= 8, false};
    case ColorMode::kNone:
      break;
  }
  return CellStyle{0, 0, fg >= 8, bg != 0};
}

namespace {

// True of "Esc [ params m" with params of digits and semicolons alone.
bool PlainSgr(std::string_view s) {
  if (s.size() < 3 || s.substr(0, 2) != "\x1b[" || s.back() != 'm')
    return false;
  for (char c : s.substr(2, s.size() - 3))
    if ((c < '0' || c > '9') && c != ';') return false;
  return true;
}

// Appends `part`, joined into the SGR sequence `out` ends with, if any: one
// sequence of several parameters does what the sequences in a row do.
void AppendSgr(std::string& out, std::string_view part) {
  const std::size_t at = out.rfind("\x1b[");
  if (!PlainSgr(part) || at == std::string::npos ||
      !PlainSgr(std::string_view(out).substr(at))) {
    out += part;
    return;
  }
  out.pop_back();
  if (out.size() == at + 2) out += '0';
  out += ';';
  const std::string_view params = part.substr(2, part.size() - 3);
  out += params.empty() ? std::string_view("0") : params;
  out += 'm';
}

}  // namespace

bool SendsColors(const ColorStrings& s) {
  return s.mode != ColorMode::kNone && s.foreground && s.background;
}

std::string AttributeChange(std::optional<std::uint8_t> from, std::uint8_t to,
                            const ColorStrings& s) {
  const CellStyle want = StyleOf(to, s.mode);
  const bool colors = SendsColors(s);
  std::string out;
  std::optional<CellStyle> have;
  if (from) have = StyleOf(*from, s.mode);
  // Bold and reverse only go off with everything else.
  if (!have || (have->bold && !want.bold) || (have->reverse && !want.reverse)) {
    out = s.plain;
    have.reset();
  }
  if (want.bold && !(have && have->bold)) AppendSgr(out, s.bold);
  if (want.reverse && !(have && have->reverse)) AppendSgr(out, s.reverse);
  if (colors) {
    if (!have || have->fg != want.fg) AppendSgr(out, s.foreground(want.fg));
    if (!have || have->bg != want.bg) AppendSgr(out, s.background(want.bg));
  }
  return out;
}
