#ifndef KESTO_TERM_KEY_DECODER_H_
#define KESTO_TERM_KEY_DECODER_H_

// Turns the bytes a terminal sends for its keys into the PC keyboard's codes.
// Pure: the bytes come from a ByteSource, which is the real terminal's input
// or a script in tests.
//
// Escape sequences are read by their syntax (CSI and SS3 with xterm's
// modifier parameters, vt220's Esc [ n ~, rxvt's and the Linux console's
// forms), which covers what common terminals send; a terminal's own forms
// that the syntax reads otherwise, or not at all, are listed in KeyForms.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/console.h"
#include "term/keys.h"

/// Where the bytes of typed keys come from.
struct ByteSource {
  virtual ~ByteSource() = default;
  /// The next byte (0-255), waiting at most `timeout_ms` (-1: as long as it
  /// takes); -1 when none came in time.
  virtual int Next(int timeout_ms) = 0;
  /// Gives back the byte the last Next returned: the next Next returns it
  /// again at once.
  virtual void Unread() = 0;
};

/// How long the decoder waits for the next byte of one key's sequence: an
/// Esc with no byte behind it within this time is the Esc key itself, and
/// one with a key behind it is Alt with that key, whether the two came in
/// one read or two. 25 ms, so that a key split up to 20 ms after its Esc is
/// still one key and the Esc key is answered within 30 ms.
inline constexpr int kKeyByteGapMs = 25;

/// One byte sequence a terminal sends for a key, and that key.
struct KeySequence {
  std::string bytes;
  Key key;
};

/// The character set typed characters arrive in.
enum class KeyCharset {
  kUtf8,      ///< UTF-8, each character taken to its CP437 byte
  kCp437,     ///< the CP437 bytes themselves
  kEightBit,  ///< one byte a character, 80h-FFh by KeyForms::high
};

/// What one terminal sends for its keys beyond the escape syntax.
struct KeyForms {
  /// Sequences, each beginning with Esc, that the syntax reads as another
  /// key or as none.
  std::vector<KeySequence> sequences;
  /// DEL (7Fh) is the Del key, as on BBS terminals; otherwise Backspace.
  bool del_is_delete = false;
  KeyCharset charset = KeyCharset::kUtf8;
  /// With kEightBit: the CP437 byte of each byte 80h-FFh, 0 for none.
  std::array<std::uint8_t, 128> high{};
  /// A byte 80h-FFh that cannot be a typed character is Alt with the key of
  /// its low seven bits, as terminals that send Meta as the eighth bit type
  /// it: in UTF-8 a byte that begins no character or whose character breaks
  /// off at once; in a 7-bit set every such byte.
  bool meta_bytes = false;
};

/// Adds `bytes` as the sequence of `key`, replacing an entry with the same
/// bytes, unless the escape syntax reads them as that key already.
/// Sequences that do not begin with Esc, or are Esc alone, are left out, so
/// that plain keys and the Esc key keep their meaning.
void AddKeySequence(KeyForms& forms, std::string_view bytes, Key key);

/// Adds the terminal's own sequences for its cursor, editing and function
/// keys and Shift-Tab: `lookup` gives the terminfo string of a capability
/// name ("kcuu1", "kf1", ...), or nullptr when the terminal has none. On a
/// terminal with a keypad mode (smkx), whose keys outside it may send the
/// editing control they stand for (st: Del as dch1, Ins as smir), those
/// controls are Del and Ins too, unless a key's own string is the same.
void AddTerminfoKeys(
    KeyForms& forms,
    const std::function<const char*(const char* capname)>& lookup);

/// Adds what ANSI-BBS terminals (SyncTERM and its kin) send: End Esc [ K,
/// Ins Esc [ @, PgUp Esc [ V, PgDn Esc [ U, F5-F10 Esc O t..y, and DEL as
/// the Del key.
void AddBbsKeys(KeyForms& forms);

/// Reads the bytes of one key from `in` (waiting as long as it takes for the
/// first) and decodes them. Nothing when they make no key: a character code
/// page 437 lacks, a broken character, or `in` had no byte at all. A byte
/// that breaks off a character or a sequence is left for the next key.
std::optional<Key> DecodeKey(ByteSource& in, const KeyForms& forms);

#endif  // KESTO_TERM_KEY_DECODER_H_
