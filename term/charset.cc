/*
 * Translates between the PC's 256 characters and what a terminal sends and receives, with Unicode
 * as the middle step both ways. For output, ChooseCharset settles on a Charset and BuildGlyphTable
 * turns it into one entry per PC byte, helped by an encoder from CodesetEncoder and terminfo's
 * acsc pairs. For input, SetKeyCharset sets up the key decoder's forms and takes its table of high
 * bytes from CodesetKeyBytes. Both directions convert one character at a time through iconv, using
 * UTF-32LE on the Unicode side.
 */
#include "term/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

#include "runtime/cp437.h"

namespace {

// Folds A to Z only, so the result does not depend on the C locale as tolower's would.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The VT100 line-drawing characters, each with the Unicode characters it
// draws. Double and mixed lines draw as single ones of the same shape.
struct LineDrawing {
  char vt;
  std::u32string_view drawn;
};
// A character is found under the entry that lists it: U+2554, a double corner, gives 'l'. The
// three shades share 'a', so they look alike when drawn this way.
constexpr LineDrawing kLineDrawings[] = {
    {'q', U"\u2500\u2550"},
    {'x', U"\u2502\u2551"},
    {'l', U"\u250C\u2552\u2553\u2554"},
    {'k', U"\u2510\u2555\u2556\u2557"},
    {'m', U"\u2514\u2558\u2559\u255A"},
    {'j', U"\u2518\u255B\u255C\u255D"},
    {'t', U"\u251C\u255E\u255F\u2560"},
    {'u', U"\u2524\u2561\u2562\u2563"},
    {'w', U"\u252C\u2564\u2565\u2566"},
    {'v', U"\u2534\u2567\u2568\u2569"},
    {'n', U"\u253C\u256A\u256B\u256C"},
    {'a', U"\u2591\u2592\u2593"},
    {'0', U"\u2588"},
    {'f', U"\u00B0"},
    {'g', U"\u00B1"},
    {'y', U"\u2264"},
    {'z', U"\u2265"},
    {'{', U"\u03C0"},
    {'}', U"\u00A3"},
    {'~', U"\u00B7\u2219"},
    {'`', U"\u2666"},
    {'-', U"\u2191\u25B2"},
    {'.', U"\u2193\u25BC"},
    {',', U"\u2190\u25C4"},
    {'+', U"\u2192\u25BA"},
};

// The VT100 line-drawing character that draws Unicode character `c`, or 0.
char LineDrawingOf(char32_t c) {
  for (const LineDrawing& d : kLineDrawings) {
    if (d.drawn.find(c) != std::u32string_view::npos) return d.vt;
  }
  // No entry has a zero `vt`, so 0 can mean none; the full block's '0' is the digit, not this
  // value.
  return 0;
}

// What the terminal shows for VT100 line-drawing character `vt` in its
// alternate set, from terminfo's acsc pairs; 0 where it has none that is a
// plain printable byte.
char FromAcsc(std::string_view acsc, char vt) {
  // Keys stand at even positions only, so a shown character is never taken for a key. An odd last
  // byte is ignored.
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    if (acsc[i] != vt) continue;
    auto shown = static_cast<unsigned char>(acsc[i + 1]);
    // The first pair for `vt` decides. Taking the byte as unsigned makes DAh compare as 218, above
    // 7Fh, and so be refused, where a signed char would be negative.
    return shown > 0x20 && shown < 0x7F ? static_cast<char>(shown) : '\0';
  }
  return 0;
}

// Accepts exactly one byte that is no C0 control, DEL or byte 80h-9Fh. A character that a
// multibyte codeset spells with several bytes is refused too, and BuildGlyphTable then tries its
// next means.
bool SafeInLocale(const std::string& bytes) {
  if (bytes.size() != 1) return false;
  auto b = static_cast<unsigned char>(bytes[0]);
  return (b >= 0x20 && b < 0x7F) || b >= 0xA0;
}

// Closes an iconv descriptor.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(std::string_view to, std::string_view from) {
  // The views need not end in a null byte, so iconv_open gets them through std::string copies.
  iconv_t cd = iconv_open(std::string(to).c_str(), std::string(from).c_str());
  // iconv_open reports failure as -1, not null. Turning that into an empty handle keeps
  // iconv_close from being called on it and lets callers test the handle.
  if (reinterpret_cast<std::intptr_t>(cd) == -1) return nullptr;
  return IconvHandle(cd);
}

// Converts `in` whole; nothing when any of it does not convert.
std::optional<std::string> Convert(void* cd, std::string in) {
  // Puts the descriptor back in its initial state: it is reused for many characters, and an
  // earlier conversion that failed may have left it midway.
  iconv(static_cast<iconv_t>(cd), nullptr, nullptr, nullptr, nullptr);
  // Room for the one character callers convert at a time; output that does not fit makes iconv
  // fail, and so gives nothing.
  char out[16];
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out;
  std::size_t out_left = sizeof out;
  if (iconv(static_cast<iconv_t>(cd), &in_at, &in_left, &out_at, &out_left) ==
          static_cast<std::size_t>(-1) ||
      in_left != 0)
    return std::nullopt;
  // Whatever a stateful set needs to end in its initial state.
  if (iconv(static_cast<iconv_t>(cd), nullptr, nullptr, &out_at, &out_left) ==
      static_cast<std::size_t>(-1))
    return std::nullopt;
  return std::string(out, static_cast<std::size_t>(out_at - out));
}

// Lays the bytes out low first whatever the host's order, to match "UTF-32LE": U+2554 becomes 54
// 25 00 00.
std::string Utf32(char32_t c) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((c >> (8 * i)) & 0xFF);
  return s;
}

// `to` is a single printable ASCII character, so the substitute fills one cell like the original.
struct StandIn {
  char32_t from;
  char to;
};
// The plain ASCII characters that stand in for others.
constexpr StandIn kStandIns[] = {
    // Letters with accents, and the like.
    {0x00C7, 'C'},
    {0x00FC, 'u'},
    {0x00E9, 'e'},
    {0x00E2, 'a'},
    {0x00E4, 'a'},
    {0x00E0, 'a'},
    {0x00E5, 'a'},
    {0x00E7, 'c'},
    {0x00EA, 'e'},
    {0x00EB, 'e'},
    {0x00E8, 'e'},
    {0x00EF, 'i'},
    {0x00EE, 'i'},
    {0x00EC, 'i'},
    {0x00C4, 'A'},
    {0x00C5, 'A'},
    {0x00C9, 'E'},
    {0x00E6, 'a'},
    {0x00C6, 'A'},
    {0x00F4, 'o'},
    {0x00F6, 'o'},
    {0x00F2, 'o'},
    {0x00FB, 'u'},
    {0x00F9, 'u'},
    {0x00FF, 'y'},
    {0x00D6, 'O'},
    {0x00DC, 'U'},
    {0x00E1, 'a'},
    {0x00ED, 'i'},
    {0x00F3, 'o'},
    {0x00FA, 'u'},
    {0x00F1, 'n'},
    {0x00D1, 'N'},
    {0x00DF, 's'},
    {0x00AA, 'a'},
    {0x00BA, 'o'},
    // Signs.
    {0x00A2, 'c'},
    {0x00A3, 'L'},
    {0x00A5, 'Y'},
    {0x20A7, 'P'},
    {0x0192, 'f'},
    {0x00BF, '?'},
    {0x2310, '-'},
    {0x00AC, '-'},
    {0x00BD, '%'},
    {0x00BC, '%'},
    {0x00A1, '!'},
    {0x00AB, '<'},
    {0x00BB, '>'},
    {0x00A0, ' '},
    {0x00B6, 'P'},
    {0x00A7, 'S'},
    // Greek and mathematics.
    {0x03B1, 'a'},
    {0x0393, 'G'},
    {0x03C0, 'p'},
    {0x03A3, 'S'},
    {0x03C3, 's'},
    {0x00B5, 'u'},
    {0x03C4, 't'},
    {0x03A6, 'F'},
    {0x0398, 'O'},
    {0x03A9, 'O'},
    {0x03B4, 'd'},
    {0x221E, '8'},
    {0x03C6, 'f'},
    {0x03B5, 'e'},
    {0x2229, 'n'},
    {0x2261, '='},
    {0x00B1, '+'},
    {0x2265, '>'},
    {0x2264, '<'},
    {0x2320, '('},
    {0x2321, ')'},
    {0x00F7, '/'},
    {0x2248, '~'},
    {0x00B0, 'o'},
    {0x2219, '.'},
    {0x00B7, '.'},
    {0x221A, 'v'},
    {0x207F, 'n'},
    {0x00B2, '2'},
    {0x25A0, '#'},
    // Blocks and shades.
    {0x2591, ':'},
    {0x2592, '#'},
    {0x2593, '#'},
    {0x2588, '#'},
    {0x2584, '_'},
    {0x2580, '"'},
    {0x258C, '|'},
    {0x2590, '|'},
    // The PC's glyphs for the control codes.
    {0x263A, 'o'},
    {0x263B, 'o'},
    {0x2665, '*'},
    {0x2666, '*'},
    {0x2663, '*'},
    {0x2660, '*'},
    {0x2022, '*'},
    {0x25D8, 'o'},
    {0x25CB, 'o'},
    {0x25D9, 'o'},
    {0x2642, 'o'},
    {0x2640, 'o'},
    {0x266A, '*'},
    {0x266B, '*'},
    {0x263C, '*'},
    {0x25BA, '>'},
    {0x25C4, '<'},
    {0x2195, '|'},
    {0x203C, '!'},
    {0x25AC, '-'},
    {0x21A8, '|'},
    {0x2191, '^'},
    {0x2193, 'v'},
    {0x2192, '>'},
    {0x2190, '<'},
    {0x221F, 'L'},
    {0x2194, '-'},
    {0x25B2, '^'},
    {0x25BC, 'v'},
    {0x2302, '^'},
};

}  // namespace

bool IsUtf8Codeset(std::string_view codeset) {
  std::string c = Lower(codeset);
  return c == "utf-8" || c == "utf8";
}

bool IsCp437Codeset(std::string_view codeset) {
  std::string c = Lower(codeset);
  return c == "cp437" || c == "ibm437" || c == "437" || c == "ibm-437";
}

// The order is the precedence: a choice beats the BBS terminal, which beats the codeset. Choices
// match in lower case only, and an unknown one such as "latin1" falls through as if none were
// made.
Charset ChooseCharset(std::string_view choice, bool bbs_terminal,
                      std::string_view codeset) {
  if (choice == "utf8") return Charset::kUtf8;
  if (choice == "cp437") return Charset::kCp437;
  if (choice == "ascii") return Charset::kAscii;
  if (bbs_terminal) return Charset::kCp437;
  if (IsUtf8Codeset(codeset)) return Charset::kUtf8;
  if (IsCp437Codeset(codeset)) return Charset::kCp437;
  return Charset::kLocale;
}

char AsciiStandIn(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
  for (const StandIn& p : kStandIns) {
    if (p.from == c) return p.to;
  }
  // Box drawing: the plain horizontal and vertical lines, the double
  // horizontal line, and a plus for every corner, tee and crossing.
  if (c == 0x2500) return '-';
  if (c == 0x2550) return '=';
  if (c == 0x2502 || c == 0x2551) return '|';
  // Must follow the tests for straight lines, which lie in this same range and would otherwise
  // become '+'.
  if (c >= 0x2500 && c <= 0x257F) return '+';
  return '?';
}

GlyphTable BuildGlyphTable(Charset charset, const Encoder& encode,
                           std::string_view acsc) {
  GlyphTable table;
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = Cp437Glyph(static_cast<std::uint8_t>(b));
    CellGlyph& out = table[b];
    // Tests the glyph, not the byte, and applies to every charset: plain ASCII needs no
    // conversion.
    if (glyph < 0x7F && glyph >= 0x20) {
      out.bytes = std::string(1, static_cast<char>(glyph));
      continue;
    }
    switch (charset) {
      case Charset::kUtf8:
        AppendUtf8(out.bytes, glyph);
        continue;
      case Charset::kCp437:
        if (b >= 0x80) {
          out.bytes = std::string(1, static_cast<char>(b));
          continue;
        }
        break;
      case Charset::kLocale:
        if (auto own = encode ? encode(glyph) : std::nullopt;
            own && SafeInLocale(*own)) {
          out.bytes = *own;
          continue;
        }
        if (char vt = LineDrawingOf(glyph)) {
          if (char shown = FromAcsc(acsc, vt)) {
            out.bytes = std::string(1, shown);
            out.line_drawing = true;
            continue;
          }
        }
        break;
      case Charset::kAscii:
        break;
    }
    out.bytes = std::string(1, AsciiStandIn(glyph));
  }
  return table;
}

Encoder CodesetEncoder(std::string_view codeset) {
  // A std::function must be copyable, so the descriptor is shared: copies of the encoder use the
  // same one, and the last to go closes it. They share its conversion state too, so they must not
  // run at the same time.
  std::shared_ptr<void> cd = OpenIconv(codeset, "UTF-32LE");
  return [cd](char32_t c) -> std::optional<std::string> {
    if (!cd) return std::nullopt;
    return Convert(cd.get(), Utf32(c));
  };
}

std::array<std::uint8_t, 128> CodesetKeyBytes(std::string_view codeset) {
  std::array<std::uint8_t, 128> high{};
  // The reverse of CodesetEncoder's direction: from the codeset to Unicode.
  IconvHandle cd = OpenIconv("UTF-32LE", codeset);
  if (!cd) return high;
  for (int b = 0x80; b < 0x100; ++b) {
    // Each byte is converted alone, so one that only begins a multibyte character fails and keeps
    // its 0.
    auto out = Convert(cd.get(), std::string(1, static_cast<char>(b)));
    // Four bytes are exactly one UTF-32 character.
    if (!out || out->size() != 4) continue;
    char32_t c = 0;
    // Starts at the last byte, the highest in little-endian order: E9 00 00 00 gives U+00E9, whose
    // CP437 byte is 82h.
    for (int i = 3; i >= 0; --i)
      c = (c << 8) | static_cast<unsigned char>((*out)[i]);
    // Matches below 80h are dropped, so a nonzero entry is always 80h-FFh.
    if (auto pc = UnicodeToCp437(c); pc && *pc >= 0x80) high[b - 0x80] = *pc;
  }
  return high;
}

void SetKeyCharset(KeyForms& forms, Charset charset, std::string_view codeset) {
  // ASCII limits only what is sent; the keyboard still sends the locale's characters, so the
  // charset is chosen again from `codeset`.
  if (charset == Charset::kAscii) {
    charset = ChooseCharset("", false, codeset);
  }
  switch (charset) {
    // Here and for CP437 `forms.high` keeps whatever it held; only the eight-bit case fills it.
    case Charset::kUtf8:
      forms.charset = KeyCharset::kUtf8;
      forms.meta_bytes = true;
      return;
    case Charset::kCp437:
      forms.charset = KeyCharset::kCp437;
      forms.meta_bytes = false;
      return;
    case Charset::kLocale:
    case Charset::kAscii:
      forms.charset = KeyCharset::kEightBit;
      // Must be filled before the test below reads it. A codeset iconv does not know leaves it all
      // zero, which turns `meta_bytes` on.
      forms.high = CodesetKeyBytes(codeset);
      // Only where no byte 80h-FFh is a character of the set (a 7-bit
      // one) can such a byte be told for Meta.
      forms.meta_bytes = std::all_of(forms.high.begin(), forms.high.end(),
                                     [](std::uint8_t pc) { return pc == 0; });
      return;
  }
}
