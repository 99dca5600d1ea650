#ifndef KESTO_RUNTIME_CP437_H_
#define KESTO_RUNTIME_CP437_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The Unicode character of CP437 byte `b` (0 is U+0000, 255 U+00A0; 1-31 and
/// 127 are the PC's graphic glyphs).
char32_t Cp437ToUnicode(std::uint8_t b);

/// The glyph a screen cell holding byte `b` shows: as Cp437ToUnicode, but 0
/// and 255 are a plain space.
char32_t Cp437Glyph(std::uint8_t b);

/// The CP437 byte of Unicode character `c`, if CP437 has one.
std::optional<std::uint8_t> UnicodeToCp437(char32_t c);

/// Appends `c` to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

/// CP437 text as UTF-8.
std::string Cp437ToUtf8(std::string_view cp437);

/// UTF-8 text as CP437; nullopt when it is not strict UTF-8 (utf8.h) or
/// holds a character CP437 lacks.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

#endif  // KESTO_RUNTIME_CP437_H_
