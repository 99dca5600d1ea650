#ifndef KESTO_OUTPUT_TEXT_LAYOUT_H_
#define KESTO_OUTPUT_TEXT_LAYOUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/short_string.h"

/// `s` with a to z made A to Z; every other character unchanged.
ShortString UpString(const ShortString& s);

/// Key or character `key` with a to z made A to Z.
char UpKey(int key);

/// N + 1 spaces, at most 80; one space for N of 0 or below.
ShortString Spaces(int n);

/// `s` centred in a line of exactly 80 characters (the first 80 characters
/// of a longer `s`).
ShortString CenterText(const ShortString& s);

/// The first `n` characters of `s`.
ShortString LeftPart(const ShortString& s, std::uint8_t n);

/// The first character of `s` repeated `n` times, and once for `n` 0.
/// Empty for an empty `s`.
ShortString RepeatChar(const ShortString& s, std::uint8_t n);

/// `text` in lines of at most `width` columns, broken at blanks only: a
/// word longer than a line stands whole on a line of its own.
std::vector<std::string> WrapWords(std::string_view text, std::size_t width);

#endif  // KESTO_OUTPUT_TEXT_LAYOUT_H_
