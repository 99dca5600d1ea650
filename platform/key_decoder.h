#ifndef KESTO_PLATFORM_KEY_DECODER_H_
#define KESTO_PLATFORM_KEY_DECODER_H_

// Turns the bytes a terminal sends for its keys into the PC keyboard's codes.
// Pure: the bytes come from a ByteSource, which is the real terminal's input
// or a script in tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

/// Where the bytes of typed keys come from.
struct ByteSource {
  virtual ~ByteSource() = default;
  /// The next byte (0-255), waiting at most `timeout_ms` (-1: as long as it
  /// takes); -1 when none came in time.
  virtual int Next(int timeout_ms) = 0;
};

/// The longest gap between two bytes of one key's sequence: an Esc with no
/// byte behind it within this time is the Esc key itself.
inline constexpr int kKeyByteGapMs = 25;

/// The scan code of keys the program has no use for (unknown sequences,
/// Alt with a key the PC gives no Alt code): no key of the program uses it.
inline constexpr std::uint8_t kIgnoredScan = 255;

/// One byte sequence a terminal sends for a key, and that key.
struct KeySequence {
  std::string bytes;
  Key key;
};

/// The sequences recognised whole, each beginning with Esc.
struct KeyTable {
  std::vector<KeySequence> sequences;
};

/// The forms common terminals send: xterm (Esc O x, Esc [ x), vt220, screen
/// and tmux (Esc [ n ~), rxvt and the Linux console (Esc [ [ A..E).
KeyTable CommonKeyTable();

/// Adds `bytes` as the sequence of `key`, replacing an entry with the same
/// bytes. Sequences that do not begin with Esc, or are Esc alone, are left
/// out, so that plain keys and the Esc key keep their meaning.
void AddKeySequence(KeyTable& table, std::string_view bytes, Key key);

/// Adds the terminal's own sequences for its cursor, editing and function
/// keys and Shift-Tab: `lookup` gives the terminfo string of a capability
/// name ("kcuu1", "kf1", ...), or nullptr when the terminal has none.
void AddTerminfoKeys(
    KeyTable& table,
    const std::function<const char*(const char* capname)>& lookup);

/// Reads the bytes of one key from `in` (waiting as long as it takes for the
/// first) and decodes them. Nothing when they make no key: a character code
/// page 437 lacks, broken UTF-8, or `in` had no byte at all.
std::optional<Key> DecodeKey(ByteSource& in, const KeyTable& table);

#endif  // KESTO_PLATFORM_KEY_DECODER_H_
