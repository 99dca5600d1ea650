#ifndef KESTO_RUNTIME_UTF8_H_
#define KESTO_RUNTIME_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the program reads it wherever it meets it (host names, folders
// typed on the command line, keys, reports): strictly, so that no character
// has two spellings. An overlong form (a "\" spelt in two bytes), a
// surrogate (U+D800-U+DFFF) and a value past U+10FFFF are no characters.

/// A character read from the front of a text.
struct Utf8Char {
  char32_t c = 0;
  /// Its bytes; 0 when the text starts with no whole character.
  std::size_t length = 0;
};

/// The bytes of the character lead byte `b` begins (1 to 4); 0 when it
/// begins none (a continuation byte, C0h, C1h, F5h-FFh).
std::size_t Utf8Length(unsigned char b);

/// The character at the start of `text`.
Utf8Char DecodeUtf8(std::string_view text);

/// True for a control character: C0 (below U+0020), DEL, C1 (U+0080-U+009F).
bool IsControl(char32_t c);

/// `text` fit to be quoted to a terminal: each control character (C0, DEL,
/// C1 as one byte or as UTF-8) becomes "?"; every other character, and
/// every other byte that is no part of one, stays as it is.
std::string Printable(std::string_view text);

#endif  // KESTO_RUNTIME_UTF8_H_
