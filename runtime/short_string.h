#ifndef KESTO_RUNTIME_SHORT_STRING_H_
#define KESTO_RUNTIME_SHORT_STRING_H_

#include <cstddef>
#include <string>
#include <string_view>

/// A string of one-byte CP437 characters with a declared maximum length.
/// The bytes are copied and compared unchanged.
using ShortString = std::string;

/// The longest a ShortString can ever be.
inline constexpr std::size_t kShortStringMax = 255;

/// `s` stored into a variable of declared maximum `max`: its first `max`
/// characters, the rest dropped without notice.
inline ShortString Short(std::string_view s,
                         std::size_t max = kShortStringMax) {
  return ShortString(s.substr(0, max));
}

#endif  // KESTO_RUNTIME_SHORT_STRING_H_
