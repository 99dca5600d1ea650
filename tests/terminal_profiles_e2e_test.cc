// The real program on a pseudo-terminal under a table of terminal profiles
// (TERM, locale, environment), every byte it sends recorded: the colours it
// sends for the PC's 16, the bytes of the PC's characters, and what it
// leaves behind at the end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/lord_sandbox.h"
#include "tests/support/pty_process.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace {

// `bytes` readably: printable ASCII as is, the rest as \xNN.
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// A registry of two modules: one whose name shows the text colours 1 to 15
// in turn, one whose name holds characters beyond ASCII (CP437 bytes:
// e acute, a double box top, a light shade, the pound sign, u umlaut).
const std::string kColourName = "`1A`2B`3C`4D`5E`6F`7G`8H`9I`0J`!K`@L`#M`$N`%O";
const std::string kCharName = "Caf\x82 \xc9\xcd\xbb \xb0 \x9c\x35 M\x81hle";
const std::string kRegistry = "C:\\DOORS\\ONE\\ONE.EXE *\r\n" + kColourName +
                              "\r\n;\r\nC:\\DOORS\\TWO\\TWO.EXE *\r\n" +
                              kCharName + "\r\n";

// What a terminal makes of the program's bytes, as far as these tests look:
// each printed byte with the colours and character set in force.
struct Printed {
  unsigned char byte;
  std::string fg, bg;  // "a3" (ANSI 0-15), "i130" (256), "#aa5500", "" default
  bool bold = false;
  bool line_drawing = false;
};

std::vector<Printed> Play(std::string_view bytes) {
  std::vector<Printed> out;
  std::string fg, bg;
  bool bold = false, acs = false;
  auto sgr = [&](const std::string& body) {
    std::vector<int> p;
    std::string num;
    for (char c : body + ";") {
      if (c == ';' || c == ':') {
        p.push_back(num.empty() ? -1 : std::atoi(num.c_str()));
        num.clear();
      } else {
        num += c;
      }
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      auto extended = [&](std::string& target) {
        // 38;5;n, 38;2;r;g;b, and the colon forms 38:2::r:g:b.
        if (i + 2 < p.size() && p[i + 1] == 5) {
          target = "i" + std::to_string(p[i + 2]);
          i += 2;
        } else if (i + 1 < p.size() && p[i + 1] == 2) {
          std::size_t at = i + 2;
          if (p.size() - at > 3 && p[at] == -1) ++at;  // empty colour space
          if (at + 2 < p.size()) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02x%02x%02x", p[at], p[at + 1],
                          p[at + 2]);
            target = hex;
          }
          i = at + 2;
        }
      };
      if (v <= 0) {
        fg.clear(), bg.clear(), bold = false;
      } else if (v == 1) {
        bold = true;
      } else if (v == 22) {
        bold = false;
      } else if (v >= 30 && v <= 37) {
        fg = "a" + std::to_string(v - 30);
      } else if (v >= 90 && v <= 97) {
        fg = "a" + std::to_string(v - 90 + 8);
      } else if (v == 39) {
        fg.clear();
      } else if (v >= 40 && v <= 47) {
        bg = "a" + std::to_string(v - 40);
      } else if (v >= 100 && v <= 107) {
        bg = "a" + std::to_string(v - 100 + 8);
      } else if (v == 49) {
        bg.clear();
      } else if (v == 38) {
        extended(fg);
      } else if (v == 48) {
        extended(bg);
      }
    }
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = bytes[i];
    if (b == 0x1B && i + 1 < bytes.size()) {
      char kind = bytes[i + 1];
      if (kind == '[') {
        std::size_t j = i + 2;
        while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
        if (j < bytes.size() && bytes[j] == 'm')
          sgr(std::string(bytes.substr(i + 2, j - i - 2)));
        i = j;
      } else if (kind == '(' && i + 2 < bytes.size()) {
        acs = bytes[i + 2] == '0';
        i += 2;
      } else if (kind == ']') {
        std::size_t j = bytes.find('\x07', i);
        i = j == std::string_view::npos ? bytes.size() : j;
      } else {
        i += 1;
      }
      continue;
    }
    if (b < 0x20) continue;
    out.push_back(Printed{b, fg, bg, bold, acs});
  }
  return out;
}

// The printed bytes as one string, line-drawing ones as {x}.
std::string Text(const std::vector<Printed>& printed) {
  std::string s;
  for (const Printed& p : printed) {
    if (p.line_drawing) {
      s += '{';
      s += static_cast<char>(p.byte);
      s += '}';
    } else {
      s += static_cast<char>(p.byte);
    }
  }
  return s;
}

enum class Colours { kRgb, k256, kSixteen, kEight, kNone };

// The foreground the program must send for PC colour `pc` (1-15).
std::string WantFg(Colours mode, int pc) {
  static const char* kRgb[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa",
                                 "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
                                 "#555555", "#5555ff", "#55ff55", "#55ffff",
                                 "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
  static const int k256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                               240, 63, 83, 87, 203, 207, 227, 231};
  static const int kAnsi[16] = {0, 4,  2,  6,  1, 5,  3,  7,
                                8, 12, 10, 14, 9, 13, 11, 15};
  switch (mode) {
    case Colours::kRgb:
      return kRgb[pc];
    case Colours::k256:
      return "i" + std::to_string(k256[pc]);
    case Colours::kSixteen:
      return "a" + std::to_string(kAnsi[pc]);
    case Colours::kEight:
      return "a" + std::to_string(kAnsi[pc] & 7) + (pc >= 8 ? "+bold" : "");
    case Colours::kNone:
      return pc >= 8 ? "+bold" : "";
  }
  return "";
}

std::string SeenFg(const Printed& p, Colours mode) {
  if (mode == Colours::kEight || mode == Colours::kNone)
    return p.fg + (p.bold ? "+bold" : "");
  return p.fg;
}

std::string WantBlack(Colours mode) {
  switch (mode) {
    case Colours::kRgb:
      return "#000000";
    case Colours::k256:
      return "i16";
    case Colours::kNone:
      return "";
    default:
      return "a0";
  }
}

// Where the locale files a profile needs are generated: once, into a
// private folder given to the program as LOCPATH.
const std::string* LocaleFolder() {
  static TempDir folder;
  static const bool made = [] {
    for (const char* charmap : {"ISO-8859-1", "IBM437"}) {
      const std::string target = folder.path + "/en_US." + charmap;
      std::string cmd = std::string("localedef -i en_US -f ") + charmap + " " +
                        ShellQuote(target) + " >/dev/null 2>&1";
      // localedef warns (exit code 1) of characters a charmap lacks: the
      // files it made are what counts.
      [[maybe_unused]] int status = std::system(cmd.c_str());
      if (access((target + "/LC_CTYPE").c_str(), F_OK) != 0) return false;
    }
    return true;
  }();
  return made ? &folder.path : nullptr;
}

struct Profile {
  const char* name;
  const char* term;
  const char* locale;  // LC_ALL
  std::map<std::string, std::string> env;
  Colours colours;
  std::string chars;  // how kCharName must come out
  bool c1_allowed;    // bytes 80h-9Fh may reach the terminal (UTF-8, CP437)
  bool alternate_screen;
  // An e acute as this terminal types it, and whether the field shows it
  // (as in `chars`, the fourth character).
  std::string typed = "\xc3\xa9";
  bool echoed = true;
};

void PrintTo(const Profile& p, std::ostream* os) { *os << p.name; }

const std::string kUtf8Chars =
    "Caf\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x96\x91 "
    "\xc2\xa3"
    "5 M\xc3\xbchle";
const std::string kCp437Chars = kCharName;
const std::string kLatin1Chars =
    "Caf\xe9 {l}{q}{k} {a} \xa3"
    "5 M\xfchle";
const std::string kCLocaleChars = "Cafe {l}{q}{k} {a} {}}5 Muhle";
const std::string kAsciiChars = "Cafe +=+ : L5 Muhle";

std::vector<Profile> Profiles() {
  std::vector<Profile> profiles = {
      {"xterm_256color",
       "xterm-256color",
       "C.UTF-8",
       {},
       Colours::k256,
       kUtf8Chars,
       true,
       true},
      {"xterm_256color_truecolor",
       "xterm-256color",
       "C.UTF-8",
       {{"COLORTERM", "truecolor"}},
       Colours::kRgb,
       kUtf8Chars,
       true,
       true},
      {"xterm_direct",
       "xterm-direct",
       "C.UTF-8",
       {},
       Colours::kRgb,
       kUtf8Chars,
       true,
       true},
      {"kitty_direct",
       "kitty-direct",
       "C.UTF-8",
       {},
       Colours::kRgb,
       kUtf8Chars,
       true,
       true},
      {"tmux_direct",
       "tmux-direct",
       "C.UTF-8",
       {},
       Colours::kRgb,
       kUtf8Chars,
       true,
       true},
      {"vte_direct",
       "vte-direct",
       "C.UTF-8",
       {},
       Colours::kRgb,
       kUtf8Chars,
       true,
       true},
      {"screen",
       "screen",
       "C.UTF-8",
       {},
       Colours::kEight,
       kUtf8Chars,
       true,
       true},
      {"linux_console",
       "linux",
       "C.UTF-8",
       {},
       Colours::kEight,
       kUtf8Chars,
       true,
       false},
      {"xterm_direct_own_palette",
       "xterm-direct",
       "C.UTF-8",
       {{"KESTO_PALETTE", "terminal"}},
       Colours::kSixteen,
       kUtf8Chars,
       true,
       true},
      {"xterm_256color_own_palette",
       "xterm-256color",
       "C.UTF-8",
       {{"KESTO_PALETTE", "terminal"}},
       Colours::kSixteen,
       kUtf8Chars,
       true,
       true},
      {"xterm_16color",
       "xterm-16color",
       "C.UTF-8",
       {},
       Colours::kSixteen,
       kUtf8Chars,
       true,
       true},
      {"xterm",
       "xterm",
       "C.UTF-8",
       {},
       Colours::kEight,
       kUtf8Chars,
       true,
       true},
      {"vt100",
       "vt100",
       "C.UTF-8",
       {},
       Colours::kNone,
       kUtf8Chars,
       true,
       false},
      {"syncterm",
       "syncterm",
       "C.UTF-8",
       {},
       Colours::kEight,
       kCp437Chars,
       true,
       false},
      {"pcansi",
       "pcansi",
       "C.UTF-8",
       {},
       Colours::kEight,
       kCp437Chars,
       true,
       false},
      {"syncterm_utf8",
       "syncterm",
       "C.UTF-8",
       {{"KESTO_CHARSET", "utf8"}},
       Colours::kEight,
       kUtf8Chars,
       true,
       false},
      {"unknown_to_terminfo",
       "kestotest-emulator",
       "C.UTF-8",
       {},
       Colours::kSixteen,
       kUtf8Chars,
       true,
       true},
      {"latin1_locale",
       "xterm-256color",
       "en_US.ISO-8859-1",
       {},
       Colours::k256,
       kLatin1Chars,
       false,
       true},
      {"cp437_locale",
       "xterm-256color",
       "en_US.IBM437",
       {},
       Colours::k256,
       kCp437Chars,
       true,
       true},
      {"cp437_chosen",
       "xterm-256color",
       "C.UTF-8",
       {{"KESTO_CHARSET", "cp437"}},
       Colours::k256,
       kCp437Chars,
       true,
       true},
      {"c_locale",
       "xterm-256color",
       "C",
       {},
       Colours::k256,
       kCLocaleChars,
       false,
       true},
      {"ascii_chosen",
       "xterm-256color",
       "C.UTF-8",
       {{"KESTO_CHARSET", "ascii"}},
       Colours::k256,
       kAsciiChars,
       false,
       true},
  };
  for (Profile& p : profiles) {
    const std::string name = p.name;
    if (name == "latin1_locale") p.typed = "\xe9";
    if (name == "syncterm" || name == "pcansi" || name.starts_with("cp437"))
      p.typed = "\x82";
    if (name == "c_locale") {
      p.typed = "\xe9";  // no such character in ASCII: nothing happens
      p.echoed = false;
    }
  }
  return profiles;
}

// Every DECSCUSR (Esc [ n SP q) in `sent`, in order.
std::vector<std::string> CursorShapes(std::string_view sent) {
  std::vector<std::string> out;
  for (std::size_t at = sent.find("\x1b["); at != std::string_view::npos;
       at = sent.find("\x1b[", at + 1)) {
    std::size_t j = at + 2;
    while (j < sent.size() && sent[j] >= '0' && sent[j] <= '9') ++j;
    if (j + 1 < sent.size() && sent[j] == ' ' && sent[j + 1] == 'q')
      out.emplace_back(sent.substr(at, j + 2 - at));
  }
  return out;
}

// The first REP (Esc [ n b) in `sent`, or "" when there is none.
std::string FirstRepeat(std::string_view sent) {
  for (std::size_t at = sent.find("\x1b["); at != std::string_view::npos;
       at = sent.find("\x1b[", at + 1)) {
    std::size_t j = at + 2;
    while (j < sent.size() && sent[j] >= '0' && sent[j] <= '9') ++j;
    if (j < sent.size() && sent[j] == 'b')
      return std::string(sent.substr(at, j + 1 - at));
  }
  return "";
}

class ProfileTest : public testing::TestWithParam<Profile> {};

TEST_P(ProfileTest, ColoursCharactersAndTheTerminalGivenBack) {
  const Profile& p = GetParam();
  const std::string* locales = nullptr;
  if (std::string(p.locale).starts_with("en_US")) {
    locales = LocaleFolder();
    if (!locales)
      GTEST_SKIP() << "localedef cannot make " << p.locale << " here";
  }
  const std::string term = p.term;
  if (term != "syncterm" && term != "kestotest-emulator" && !TerminfoHas(term))
    GTEST_SKIP() << "no terminfo entry for " << term
                 << " (Debian's ncurses-term has it)";

  TempDir root;
  LayOutLordTree(root.path);
  WriteFileBytes(root.path + "/LORD/3RDPARTY.DAT", kRegistry);
  PtyStart start{.argv = {KESTOCFG_BINARY}, .cwd = root.path + "/DOORS/KESTO"};
  // The test's own settings count for nothing.
  start.env = {{"TERM", term},
               {"LC_ALL", p.locale},
               {"LANG", ""},
               {"COLORTERM", ""},
               {"KESTO_PALETTE", ""},
               {"KESTO_CHARSET", ""},
               {"KESTO_DRIVE_C", root.path}};
  if (locales) start.env["LOCPATH"] = *locales;
  for (const auto& [name, value] : p.env) start.env[name] = value;

  PtyProcess program(start);
  // Waits for `text` among what came after offset `from`.
  auto shows = [&](std::string_view text, std::size_t from = 0) {
    return program.ReadUntil(
        [&](const std::string& all) {
          return all.size() > from && all.find(text, from) != std::string::npos;
        },
        std::chrono::seconds(5));
  };
  ASSERT_TRUE(shows("Your Choice")) << Escaped(program.output());
  program.Write("i");
  ASSERT_TRUE(shows("Directory:")) << Escaped(program.output());
  // A character beyond ASCII typed into the field, read in the terminal's
  // character set and shown in it; Backspace takes it off again.
  const std::size_t before_typing = program.output().size();
  program.Write(p.typed);
  program.ReadUntilQuiet(std::chrono::milliseconds(100),
                         std::chrono::seconds(2));
  const std::string typed_shown =
      Text(Play(std::string_view(program.output()).substr(before_typing)));
  if (p.echoed) {
    const std::size_t e_acute = p.chars.find(' ');
    EXPECT_NE(typed_shown.find(p.chars.substr(3, e_acute - 3)),
              std::string::npos)
        << Escaped(typed_shown);
    program.Write("\x08");
  } else {
    EXPECT_EQ(typed_shown, "") << Escaped(typed_shown);
  }
  program.Write("\r");
  ASSERT_TRUE(shows("daily happenings?")) << Escaped(program.output());
  program.Write("n");
  ASSERT_TRUE(shows("<MORE>")) << Escaped(program.output());
  const std::size_t before_menu = program.output().size();
  program.Write("x");
  ASSERT_TRUE(shows("Your Choice", before_menu)) << Escaped(program.output());
  program.Write("e");
  std::optional<int> status = program.WaitExit(std::chrono::seconds(5));
  ASSERT_TRUE(status.has_value()) << Escaped(program.output());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  program.ReadUntilQuiet(std::chrono::milliseconds(50),
                         std::chrono::milliseconds(500));

  const std::string& sent = program.output();
  const std::vector<Printed> printed = Play(sent);
  const std::string text = Text(printed);

  // The colours, each of the fifteen text colours on black.
  std::size_t at = text.find("ABCDEFGHIJKLMNO");
  ASSERT_NE(at, std::string::npos) << Escaped(text);
  for (int pc = 1; pc <= 15; ++pc) {
    const Printed& cell = printed[at + pc - 1];
    EXPECT_EQ(SeenFg(cell, p.colours), WantFg(p.colours, pc))
        << "colour " << pc << " '" << cell.byte << "'";
    EXPECT_EQ(cell.bg, WantBlack(p.colours)) << "colour " << pc;
  }

  // The characters beyond ASCII.
  EXPECT_NE(text.find(p.chars), std::string::npos)
      << "want " << Escaped(p.chars) << " in " << Escaped(text);
  if (!p.c1_allowed) {
    for (unsigned char b : sent)
      ASSERT_FALSE(b >= 0x80 && b <= 0x9F) << "byte " << int{b} << " sent";
  }
  // No glyph repeated by REP, whatever the entry says: terminals that claim
  // to be xterm do not all have it.
  EXPECT_EQ(Escaped(FirstRepeat(sent)), "");

  // The screen: the alternate one where the terminal has it, given back.
  const bool alternate = sent.find("\x1b[?1049h") != std::string::npos;
  EXPECT_EQ(alternate, p.alternate_screen);
  if (alternate) {
    EXPECT_NE(sent.rfind("\x1b[?1049l"), std::string::npos);
  }
  // The cursor's shape: where the program set one, the user's own comes
  // back at the end (DECSCUSR 0), not a shape of the program's choosing.
  std::vector<std::string> shapes = CursorShapes(sent);
  if (term == "xterm-256color" || term == "kestotest-emulator") {
    EXPECT_FALSE(shapes.empty()) << "the editor's underline cursor not set";
  }
  if (!shapes.empty()) {
    EXPECT_EQ(shapes.back(), "\x1b[0 q");
    for (const std::string& shape : shapes)
      EXPECT_NE(shape, "\x1b[2 q") << "a steady block was set";
  }
  // xterm takes DECSCUSR 0 for a blinking block: the user's own blinking
  // comes back only with cnorm's "stop blinking" (its own setting) after it.
  if (term == "xterm-256color") {
    const std::size_t shape_reset = sent.rfind("\x1b[0 q");
    const std::size_t blink_reset = sent.rfind("\x1b[?12l");
    ASSERT_NE(shape_reset, std::string::npos);
    ASSERT_NE(blink_reset, std::string::npos);
    EXPECT_GT(blink_reset, shape_reset) << Escaped(sent.substr(shape_reset));
  }
}

TEST(TerminalTypes, ThoseThatCannotShowAScreenAreRefused) {
  // No TERM, an empty one, a dumb terminal, a generic type, and hardcopy and
  // cursorless entries.
  const std::vector<std::optional<std::string>> types = {
      std::nullopt, "", "dumb", "unknown", "lpr", "glasstty"};
  for (const std::optional<std::string>& term : types) {
    SCOPED_TRACE(term ? "TERM=" + *term : "no TERM");
    TempDir root;
    LayOutLordTree(root.path);
    RunOutcome o = RunProgram(
        RunRequest{.argv = {KESTOCFG_BINARY},
                   .cwd = root.path + "/DOORS/KESTO",
                   .env = {{"TERM", term}, {"KESTO_DRIVE_C", root.path}},
                   .in = Stdio::kTerminal,
                   .out = Stdio::kTerminal,
                   .deadline = std::chrono::seconds(5)});
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.err.find("TERM"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "") << "the terminal was written to: " << Escaped(o.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, ProfileTest, testing::ValuesIn(Profiles()),
                         [](const testing::TestParamInfo<Profile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
