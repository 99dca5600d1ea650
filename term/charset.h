#ifndef KESTO_TERM_CHARSET_H_
#define KESTO_TERM_CHARSET_H_

// The character set the terminal gets the PC's characters in, and the bytes
// each screen character is sent as.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "term/key_decoder.h"

enum class Charset {
  kUtf8,    ///< every PC glyph as UTF-8
  kCp437,   ///< the PC's bytes themselves (BBS terminals, CP437 locales)
  kLocale,  ///< the locale's own characters, line drawing, ASCII stand-ins
  kAscii,   ///< ASCII and stand-ins alone
};

/// True for the names of UTF-8 ("UTF-8", "utf8", any case).
bool IsUtf8Codeset(std::string_view codeset);
/// True for the names of code page 437 ("CP437", "IBM437", "437", any case).
bool IsCp437Codeset(std::string_view codeset);

/// The character set: KESTO_CHARSET `choice` ("utf8", "cp437", "ascii")
/// where it names one; else CP437 on a BBS terminal; else by the locale's
/// `codeset`: UTF-8, CP437, or the locale's own.
Charset ChooseCharset(std::string_view choice, bool bbs_terminal,
                      std::string_view codeset);

/// What one screen character is sent as.
struct CellGlyph {
  std::string bytes;
  /// `bytes` belong to the terminal's line-drawing set (between terminfo's
  /// smacs and rmacs).
  bool line_drawing = false;
  bool operator==(const CellGlyph&) const = default;
};
using GlyphTable = std::array<CellGlyph, 256>;

/// The bytes of Unicode character `c` in the locale's character set, if it
/// has it.
using Encoder = std::function<std::optional<std::string>(char32_t c)>;

/// How each of the 256 PC characters is sent under `charset`. With kLocale,
/// `encode` gives the locale's own character, and `acsc` (terminfo's pairs,
/// empty where the terminal has no line-drawing set) the line drawing;
/// neither is used otherwise. Never a C0 control or DEL, and never a byte
/// 80h-9Fh except as UTF-8 or CP437.
GlyphTable BuildGlyphTable(Charset charset, const Encoder& encode,
                           std::string_view acsc);

/// The ASCII character that stands in for Unicode character `c` in one cell
/// ('e' for an e acute, '+' for a box corner, '?' where nothing fits).
char AsciiStandIn(char32_t c);

/// An encoder into `codeset` (iconv), or one that finds nothing when iconv
/// does not know it.
Encoder CodesetEncoder(std::string_view codeset);

/// The CP437 byte of each byte 80h-FFh typed in `codeset` (one byte a
/// character), 0 where there is none.
std::array<std::uint8_t, 128> CodesetKeyBytes(std::string_view codeset);

/// Sets how `forms` reads typed characters: as `charset` is sent, or, for
/// ASCII, as the locale's `codeset`.
void SetKeyCharset(KeyForms& forms, Charset charset, std::string_view codeset);

#endif  // KESTO_TERM_CHARSET_H_
