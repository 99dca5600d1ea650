/*
 * Builds new strings for upper case, padding, centring and word wrapping, and writes nothing to
 * the screen itself.
 */
#include "output/text_layout.h"

#include <algorithm>

ShortString UpString(const ShortString& s) {
  ShortString up = s;
  for (char& c : up) c = UpKey(static_cast<unsigned char>(c));
  return up;
}

char UpKey(int key) {
  return static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
}

ShortString Spaces(int n) {
  return ShortString(static_cast<std::size_t>(std::clamp(n, 0, 79) + 1), ' ');
}

ShortString CenterText(const ShortString& s) {
  if (s.size() > 80) return s.substr(0, 80);
  int pad = (80 - static_cast<int>(s.size())) / 2;
  // Spaces gives one blank more than asked, so the sum is cut to 80: for 35 characters the pad is
  // 22, and 23 + 35 + 23 = 81 loses one blank.
  return Short(Spaces(pad) + s + Spaces(pad), 80);
}

ShortString LeftPart(const ShortString& s, std::uint8_t n) {
  return s.substr(0, n);
}

ShortString RepeatChar(const ShortString& s, std::uint8_t n) {
  if (s.empty()) return {};
  return ShortString(std::max<std::size_t>(n, 1), s[0]);
}

std::vector<std::string> WrapWords(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t blank = text.find(' ', at);
    if (blank == std::string_view::npos) blank = text.size();
    const std::string_view word = text.substr(at, blank - at);
    at = blank + 1;
    // The 1 is the joining blank: at width 10, "hello" and "word" make 5 + 1 + 4 = 10 and share a
    // line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}
