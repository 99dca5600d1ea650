#include "platform/key_decoder.h"

#include <array>
#include <cstddef>

#include "platform/cp437.h"

namespace {

constexpr unsigned char kEsc = 0x1B;

// Bytes of one escape sequence at most; anything longer is line noise.
constexpr std::size_t kMaxSequence = 64;

Key Plain(int code) { return Key{static_cast<std::uint8_t>(code), 0}; }
Key Extended(int scan) { return Key{0, static_cast<std::uint8_t>(scan)}; }
Key Ignored() { return Extended(kIgnoredScan); }

// The keys that come as escape sequences and their PC scan codes with each
// modifier, as the PC BIOS reports them. Shift leaves the cursor keys as they
// are.
enum Named {
  kHome,
  kUp,
  kPgUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kNamedCount
};

struct Scans {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<Scans, kNamedCount> kScans = {{
    {71, 71, 119, 151},    // Home
    {72, 72, 141, 152},    // Up
    {73, 73, 132, 153},    // PgUp
    {75, 75, 115, 155},    // Left
    {77, 77, 116, 157},    // Right
    {79, 79, 117, 159},    // End
    {80, 80, 145, 160},    // Down
    {81, 81, 118, 161},    // PgDn
    {82, 82, 146, 162},    // Ins
    {83, 83, 147, 163},    // Del
    {59, 84, 94, 104},     // F1
    {60, 85, 95, 105},     // F2
    {61, 86, 96, 106},     // F3
    {62, 87, 97, 107},     // F4
    {63, 88, 98, 108},     // F5
    {64, 89, 99, 109},     // F6
    {65, 90, 100, 110},    // F7
    {66, 91, 101, 111},    // F8
    {67, 92, 102, 112},    // F9
    {68, 93, 103, 113},    // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
}};

constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// `modifiers` is the xterm parameter: 1 + a bit each for Shift, Alt, Ctrl,
// Meta. Alt wins over Ctrl and Ctrl over Shift, as in the BIOS.
Key NamedKey(Named k, int modifiers = 1) {
  int bits = modifiers > 1 ? modifiers - 1 : 0;
  const Scans& s = kScans[k];
  if (bits & (kAlt | kMeta)) return Extended(s.alt);
  if (bits & kCtrl) return Extended(s.ctrl);
  if (bits & kShift) return Extended(s.shift);
  return Extended(s.plain);
}

// Final letter of Esc [ x and Esc O x.
std::optional<Named> LetterKey(unsigned char c) {
  switch (c) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF2;
    case 'R':
      return kF3;
    case 'S':
      return kF4;
    default:
      return std::nullopt;
  }
}

// Number of Esc [ n ~ (vt220, screen, tmux, rxvt, Linux console).
std::optional<Named> TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<Named>(kF1 + (n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<Named>(kF6 + (n - 17));
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return std::nullopt;
  }
}

// rxvt's lower-case arrow finals: Esc [ a..d with Shift, Esc O a..d with
// Ctrl.
std::optional<Named> RxvtArrow(unsigned char c) {
  switch (c) {
    case 'a':
      return kUp;
    case 'b':
      return kDown;
    case 'c':
      return kRight;
    case 'd':
      return kLeft;
    default:
      return std::nullopt;
  }
}

// The application keypad (Esc O x): its keys are their characters.
std::optional<Key> KeypadKey(unsigned char c) {
  if (c == 'M') return Plain(13);
  if (c == 'X') return Plain('=');
  if (c >= 'p' && c <= 'y') return Plain('0' + (c - 'p'));
  switch (c) {
    case 'j':
      return Plain('*');
    case 'k':
      return Plain('+');
    case 'l':
      return Plain(',');
    case 'm':
      return Plain('-');
    case 'n':
      return Plain('.');
    case 'o':
      return Plain('/');
    default:
      return std::nullopt;
  }
}

// Alt + an ordinary key, as Esc followed at once by that key.
Key AltKey(unsigned char c) {
  static constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL",
                                               "ZXCVBNM"};
  static constexpr int kRowStart[] = {16, 30, 44};
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  for (int r = 0; r < 3; ++r) {
    if (auto at = kRows[r].find(static_cast<char>(c));
        at != std::string_view::npos)
      return Extended(kRowStart[r] + static_cast<int>(at));
  }
  if (c >= '1' && c <= '9') return Extended(120 + (c - '1'));
  if (c == '0') return Extended(129);
  if (c == '-') return Extended(130);
  if (c == '=') return Extended(131);
  return Ignored();
}

Key PlainKey(unsigned char b) {
  if (b == 127) return Plain(8);   // Backspace, whichever byte it sends
  if (b == 0) return Extended(3);  // Ctrl-@, as on the PC
  return Plain(b);
}

struct Match {
  std::optional<Key> exact;
  bool longer = false;  // some entry goes on beyond `seq`
};

Match Lookup(const KeyTable& table, std::string_view seq) {
  Match m;
  for (const KeySequence& s : table.sequences) {
    if (s.bytes == seq) {
      m.exact = s.key;
    } else if (s.bytes.size() > seq.size() && s.bytes.starts_with(seq)) {
      m.longer = true;
    }
  }
  return m;
}

// Reads one more byte of a sequence into `seq`; false when none came in time
// or the sequence has grown past all reason.
bool More(ByteSource& in, std::string& seq) {
  if (seq.size() >= kMaxSequence) return false;
  int b = in.Next(kKeyByteGapMs);
  if (b < 0) return false;
  seq += static_cast<char>(b);
  return true;
}

bool IsParameterByte(unsigned char c) { return c >= 0x20 && c <= 0x3F; }
bool IsFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Completes a CSI or SS3 sequence whose body starts at `start`: parameter
// and intermediate bytes up to one final byte. The Linux console's Esc [ [ x
// takes one letter after the second bracket. False when it broke off.
bool Complete(ByteSource& in, std::string& seq, std::size_t start, bool csi) {
  for (std::size_t i = start;; ++i) {
    if (i == kMaxSequence) {
      // Too long to be a key: swallow the rest of it all the same.
      for (;;) {
        int b = in.Next(kKeyByteGapMs);
        if (b < 0 || !IsParameterByte(static_cast<unsigned char>(b)))
          return false;
      }
    }
    if (i == seq.size() && !More(in, seq)) return false;
    unsigned char c = seq[i];
    if (csi && i == start && c == '[') {
      if (i + 1 == seq.size() && !More(in, seq)) return false;
      seq.resize(i + 2);
      return true;
    }
    if (IsFinalByte(c)) {
      seq.resize(i + 1);
      return true;
    }
    if (!IsParameterByte(c)) return false;
  }
}

// The numbers of a parameter string "1;5"; nothing when it holds anything
// but digits and semicolons (private markers, intermediates).
std::optional<std::vector<int>> Parameters(std::string_view text) {
  std::vector<int> params;
  if (text.empty()) return params;
  int value = 0;
  for (char c : text) {
    if (c == ';') {
      params.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 9999) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  params.push_back(value);
  return params;
}

// A letter-final key's modifiers: "1;5" (xterm) or a lone "5" (older forms).
int LetterModifiers(const std::vector<int>& params) {
  if (params.size() >= 2) return params[1];
  if (params.size() == 1) return params[0];
  return 1;
}

Key CsiKey(std::string_view body) {
  if (body.size() == 2 && body[0] == '[') {
    if (body[1] >= 'A' && body[1] <= 'E')
      return NamedKey(static_cast<Named>(kF1 + (body[1] - 'A')));
    return Ignored();
  }
  unsigned char final = body.back();
  auto params = Parameters(body.substr(0, body.size() - 1));
  if (!params || params->size() > 2) return Ignored();
  if (auto k = LetterKey(final)) return NamedKey(*k, LetterModifiers(*params));
  if (final == 'Z') return Extended(15);
  if (params->empty()) {
    if (auto k = RxvtArrow(final)) return NamedKey(*k);
    return Ignored();
  }
  auto k = TildeKey((*params)[0]);
  if (!k) return Ignored();
  int modifiers = params->size() == 2 ? (*params)[1] : 1;
  switch (final) {
    case '~':
      return NamedKey(*k, modifiers);
    case '$':
      return params->size() == 1 ? NamedKey(*k, 1 + kShift) : Ignored();
    case '^':
      return params->size() == 1 ? NamedKey(*k, 1 + kCtrl) : Ignored();
    case '@':
      return params->size() == 1 ? NamedKey(*k, 1 + kCtrl + kShift) : Ignored();
    default:
      return Ignored();
  }
}

Key Ss3Key(std::string_view body) {
  unsigned char final = body.back();
  auto params = Parameters(body.substr(0, body.size() - 1));
  if (!params || params->size() > 2) return Ignored();
  if (auto k = LetterKey(final)) return NamedKey(*k, LetterModifiers(*params));
  if (!params->empty()) return Ignored();
  if (auto k = RxvtArrow(final)) return NamedKey(*k, 1 + kCtrl);
  if (auto k = KeypadKey(final)) return *k;
  return Ignored();
}

// How many continuation bytes follow UTF-8 lead byte `b`; -1 if it is none.
int Utf8Tail(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF4) return 3;
  return -1;
}

std::optional<Key> Utf8Key(ByteSource& in, unsigned char lead) {
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  int tail = Utf8Tail(lead);
  if (tail < 0) return std::nullopt;
  char32_t c = lead & (0x3F >> tail);
  for (int i = 0; i < tail; ++i) {
    int b = in.Next(kKeyByteGapMs);
    if (b < 0 || (b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < kLeast[tail] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return std::nullopt;
  if (auto byte = UnicodeToCp437(c)) return Plain(*byte);
  return std::nullopt;
}

void SkipUtf8Tail(ByteSource& in, unsigned char lead) {
  for (int i = Utf8Tail(lead); i > 0; --i) {
    int b = in.Next(kKeyByteGapMs);
    if (b < 0 || (b & 0xC0) != 0x80) return;
  }
}

// A sequence the table does not know: read it to its end by its syntax and
// make what can be made of it.
Key UnlistedSequence(ByteSource& in, std::string& seq) {
  unsigned char second = seq[1];
  if (second == '[')
    return Complete(in, seq, 2, true) ? CsiKey(std::string_view(seq).substr(2))
                                      : Ignored();
  if (second == 'O')
    return Complete(in, seq, 2, false) ? Ss3Key(std::string_view(seq).substr(2))
                                       : Ignored();
  if (second == kEsc) {
    // Esc Esc: Alt with an escape sequence, or Esc typed twice at once;
    // either way nothing the program reads.
    if (seq.size() == 2 && !More(in, seq)) return Ignored();
    unsigned char third = seq[2];
    if (third == '[' || third == 'O') {
      Complete(in, seq, 3, third == '[');
    } else if (third >= 0x80) {
      SkipUtf8Tail(in, third);
    }
    return Ignored();
  }
  if (second >= 0x80) {
    SkipUtf8Tail(in, second);
    return Ignored();
  }
  return AltKey(second);
}

// Esc and nothing more came in time: the Esc key, or Alt with the one key
// that followed, or a sequence broken off.
Key Unfinished(std::string_view seq) {
  if (seq.size() == 1) return Plain(kEsc);
  if (seq == "\x1bO") return AltKey('O');
  return Ignored();
}

Key EscapeKey(ByteSource& in, const KeyTable& table) {
  std::string seq(1, static_cast<char>(kEsc));
  std::optional<Key> matched;  // a whole entry that a longer one extends
  for (;;) {
    if (!More(in, seq)) return matched ? *matched : Unfinished(seq);
    Match m = Lookup(table, seq);
    if (m.exact && !m.longer) return *m.exact;
    if (m.exact) {
      matched = m.exact;
    } else if (!m.longer) {
      return UnlistedSequence(in, seq);
    }
  }
}

void AddLetterForms(KeyTable& table) {
  for (unsigned char c : std::string_view("ABCDHFPQRS")) {
    Key key = NamedKey(*LetterKey(c));
    AddKeySequence(table, std::string("\x1b[") + static_cast<char>(c), key);
    AddKeySequence(table, std::string("\x1bO") + static_cast<char>(c), key);
  }
}

void AddTildeForms(KeyTable& table) {
  for (int n = 1; n <= 24; ++n) {
    auto k = TildeKey(n);
    if (!k) continue;
    std::string start = "\x1b[" + std::to_string(n);
    AddKeySequence(table, start + "~", NamedKey(*k));
    AddKeySequence(table, start + "$", NamedKey(*k, 1 + kShift));
    AddKeySequence(table, start + "^", NamedKey(*k, 1 + kCtrl));
    AddKeySequence(table, start + "@", NamedKey(*k, 1 + kCtrl + kShift));
  }
}

}  // namespace

KeyTable CommonKeyTable() {
  KeyTable table;
  AddLetterForms(table);
  AddTildeForms(table);
  for (char c = 'A'; c <= 'E'; ++c)
    AddKeySequence(table, std::string("\x1b[[") + c,
                   NamedKey(static_cast<Named>(kF1 + (c - 'A'))));
  AddKeySequence(table, "\x1b[Z", Extended(15));
  for (char c = 'a'; c <= 'd'; ++c) {
    Named k = *RxvtArrow(c);
    AddKeySequence(table, std::string("\x1b[") + c, NamedKey(k, 1 + kShift));
    AddKeySequence(table, std::string("\x1bO") + c, NamedKey(k, 1 + kCtrl));
  }
  for (unsigned char c : std::string_view("MXjklmnopqrstuvwxy")) {
    if (auto k = KeypadKey(c))
      AddKeySequence(table, std::string("\x1bO") + static_cast<char>(c), *k);
  }
  return table;
}

void AddKeySequence(KeyTable& table, std::string_view bytes, Key key) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != kEsc) return;
  for (KeySequence& s : table.sequences) {
    if (s.bytes == bytes) {
      s.key = key;
      return;
    }
  }
  table.sequences.push_back(KeySequence{std::string(bytes), key});
}

void AddTerminfoKeys(
    KeyTable& table,
    const std::function<const char*(const char* capname)>& lookup) {
  struct Cap {
    const char* name;
    Key key;
  };
  const Cap caps[] = {
      {"kcuu1", NamedKey(kUp)},    {"kcud1", NamedKey(kDown)},
      {"kcuf1", NamedKey(kRight)}, {"kcub1", NamedKey(kLeft)},
      {"khome", NamedKey(kHome)},  {"kend", NamedKey(kEnd)},
      {"kich1", NamedKey(kIns)},   {"kdch1", NamedKey(kDel)},
      {"kpp", NamedKey(kPgUp)},    {"knp", NamedKey(kPgDn)},
      {"kf1", NamedKey(kF1)},      {"kf2", NamedKey(kF2)},
      {"kf3", NamedKey(kF3)},      {"kf4", NamedKey(kF4)},
      {"kf5", NamedKey(kF5)},      {"kf6", NamedKey(kF6)},
      {"kf7", NamedKey(kF7)},      {"kf8", NamedKey(kF8)},
      {"kf9", NamedKey(kF9)},      {"kf10", NamedKey(kF10)},
      {"kf11", NamedKey(kF11)},    {"kf12", NamedKey(kF12)},
      {"kcbt", Extended(15)},
  };
  for (const Cap& cap : caps) {
    if (const char* bytes = lookup(cap.name))
      AddKeySequence(table, bytes, cap.key);
  }
}

std::optional<Key> DecodeKey(ByteSource& in, const KeyTable& table) {
  int b = in.Next(-1);
  if (b < 0) return std::nullopt;
  if (b == kEsc) return EscapeKey(in, table);
  if (b >= 0x80) return Utf8Key(in, static_cast<unsigned char>(b));
  return PlainKey(static_cast<unsigned char>(b));
}
