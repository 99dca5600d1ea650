#include "runtime/utf8.h"

std::size_t Utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

Utf8Char DecodeUtf8(std::string_view text) {
  // The least value each length may spell: below it the form is overlong.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = Utf8Length(lead);
  if (length == 0 || length > text.size()) return {};
  if (length == 1) return {lead, 1};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return {};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return {};
  return {c, length};
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char u = DecodeUtf8(text.substr(i));
    if (u.length == 0) {
      // A byte of no character passes, as a terminal of another character
      // set shows it, unless it is a C1 control there.
      const auto b = static_cast<unsigned char>(text[i++]);
      out += IsControl(b) ? '?' : static_cast<char>(b);
      continue;
    }
    if (IsControl(u.c)) {
      out += '?';
    } else {
      out.append(text.substr(i, u.length));
    }
    i += u.length;
  }
  return out;
}
