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

PaletteMode ChoosePalette(const ColorFacts& facts) {
  const PaletteMode own = OwnPalette(facts.colors);
  if (own == PaletteMode::kMono) return own;
  if (facts.choice == "terminal") return own;
  if (facts.rgb_flag || (facts.colors > 256 && facts.setaf_takes_rgb) ||
      IsTrueColorName(facts.colorterm))
    return PaletteMode::kRgb;
  if (facts.colors >= 256) return PaletteMode::k256;
  return own;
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
std::string OneColor(int pc, int base, PaletteMode mode) {
  const int extended = base + 8;  // 38 or 48
  switch (mode) {
    case PaletteMode::kMono:
      return {};
    case PaletteMode::kEight:
      return std::to_string(base + AnsiColor(pc & 7));
    case PaletteMode::kSixteen: {
      int n = AnsiColor(pc);
      return std::to_string(n < 8 ? base + n : base + 60 + n - 8);
    }
    case PaletteMode::k256:
      return std::to_string(extended) + ";5;" +
             std::to_string(Nearest256(PcRgb(pc)));
    case PaletteMode::kRgb:
      return std::to_string(extended) + ";2;" + Rgb24(PcRgb(pc));
  }
  return {};
}

}  // namespace

std::string ForegroundSgr(int pc, PaletteMode mode) {
  return "\x1b[" + OneColor(pc & 15, 30, mode) + "m";
}

std::string BackgroundSgr(int pc, PaletteMode mode) {
  return "\x1b[" + OneColor(pc & 7, 40, mode) + "m";
}

// --- The terminal's colour numbers -----------------------------------------

ColorMode ColorModeOf(PaletteMode mode) {
  switch (mode) {
    case PaletteMode::kMono:
      return ColorMode::kNone;
    case PaletteMode::kEight:
      return ColorMode::kEight;
    case PaletteMode::kSixteen:
    case PaletteMode::k256:
    case PaletteMode::kRgb:
      break;
  }
  return ColorMode::kSixteen;
}

PaletteMode OwnPalette(int colors) {
  if (colors >= 16) return PaletteMode::kSixteen;
  if (colors >= 8) return PaletteMode::kEight;
  return PaletteMode::kMono;
}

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

std::string AttributeChange(std::optional<std::uint8_t> from, std::uint8_t to,
                            const ColorStrings& s) {
  const CellStyle want = StyleOf(to, s.mode);
  const bool colors =
      s.mode != ColorMode::kNone && s.foreground && s.background;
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
