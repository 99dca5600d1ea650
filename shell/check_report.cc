/*
 * Renders check findings as text for people or as JSON for scripts, and decides whether standard
 * output gets colour. The two forms treat odd bytes differently: text goes through Printable,
 * which may leave invalid UTF-8 in place, while JSON strings are escaped and made valid UTF-8.
 * Colour affects the text form alone.
 */
#include "shell/check_report.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "runtime/utf8.h"
#include "term/builtin_terms.h"
#include "term/palette.h"
#include "term/terminfo.h"

namespace {

const char* ColourOf(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "\x1b[1;31m";
    case Severity::kWarning:
      return "\x1b[1;33m";
    case Severity::kNote:
      return "\x1b[36m";
  }
  return "";
}

// Quotes `s` for JSON, taking one whole character or one bad byte at a time.
std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (std::size_t n = DecodeUtf8(s.substr(i)).length; n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // One U+FFFD for each bad byte, not for each run: the surrogate ED A0 80 becomes three.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out + "\"";
}

}  // namespace

std::string FindingsText(const std::vector<Finding>& findings, bool colour) {
  std::string out;
  for (const Finding& f : findings) {
    if (colour) out += ColourOf(f.severity);
    out += SeverityName(f.severity);
    if (colour) out += "\x1b[0m";
    // Only the message and command are cleaned; the colour codes are added outside Printable,
    // which would turn their ESC into "?".
    out += ": " + Printable(f.message) + "\n";
    if (!f.command.empty()) out += "  run: " + Printable(f.command) + "\n";
  }
  return out;
}

std::string FindingsJson(const std::vector<Finding>& findings) {
  std::string out = "{\"findings\":[";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    if (i > 0) out += ",";
    out += "{\"code\":" + JsonString(f.code) +
           ",\"severity\":" + JsonString(SeverityName(f.severity)) +
           ",\"message\":" + JsonString(f.message);
    if (!f.command.empty()) out += ",\"command\":" + JsonString(f.command);
    // The key is left out for kDone, so a reader must take its absence as that outcome.
    if (f.exit != Outcome::kDone)
      out += ",\"exit\":" + std::to_string(static_cast<int>(f.exit));
    out += "}";
  }
  return out + "]}\n";
}

bool ColourOnStdout() {
  const char* no_color = std::getenv("NO_COLOR");
  if ((no_color && *no_color) || !isatty(STDOUT_FILENO)) return false;
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') return false;
  // Answered from the built-in list, before any terminfo entry is needed.
  if (IsBbsTerminal(type)) return true;
  // A non-empty result means loading failed, so there is nothing to unload.
  if (!LoadTerminfo(type).empty()) return false;
  const bool colours = ShowsColors(TerminfoNumber("colors"));
  UnloadTerminfo();
  return colours;
}
