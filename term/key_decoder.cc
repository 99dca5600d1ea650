#include "term/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "runtime/cp437.h"
#include "runtime/utf8.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDelByte = 0x7F;

// Bytes of one escape sequence at most; anything longer is line noise.
constexpr std::size_t kMaxSequence = 64;

Key Plain(int code) { return Key{static_cast<std::uint8_t>(code), 0}; }
Key Extended(std::uint8_t scan) { return Key{0, scan}; }
Key Ignored() { return Extended(scan::kIgnored); }

// A key that comes as an escape sequence: its PC scan code with each
// modifier, as the PC BIOS reports them. Shift leaves the cursor keys as
// they are.
struct Scans {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr Scans kHome{scan::kHome, scan::kHome, scan::kCtrlHome,
                      scan::kAltHome};
constexpr Scans kUp{scan::kUp, scan::kUp, scan::kCtrlUp, scan::kAltUp};
constexpr Scans kPgUp{scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp,
                      scan::kAltPgUp};
constexpr Scans kLeft{scan::kLeft, scan::kLeft, scan::kCtrlLeft,
                      scan::kAltLeft};
constexpr Scans kRight{scan::kRight, scan::kRight, scan::kCtrlRight,
                       scan::kAltRight};
constexpr Scans kEnd{scan::kEnd, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd};
constexpr Scans kDown{scan::kDown, scan::kDown, scan::kCtrlDown,
                      scan::kAltDown};
constexpr Scans kPgDn{scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn,
                      scan::kAltPgDn};
constexpr Scans kIns{scan::kIns, scan::kIns, scan::kCtrlIns, scan::kAltIns};
constexpr Scans kDel{scan::kDel, scan::kDel, scan::kCtrlDel, scan::kAltDel};

// F1 to F12 (`n` 1-12).
constexpr Scans FunctionKey(int n) {
  if (n == 11)
    return {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11};
  if (n == 12)
    return {scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12};
  auto at = [n](std::uint8_t first) {
    return static_cast<std::uint8_t>(first + n - 1);
  };
  return {at(scan::kF1), at(scan::kShiftF1), at(scan::kCtrlF1),
          at(scan::kAltF1)};
}

constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// `modifiers` is the xterm parameter: 1 + a bit each for Shift, Alt, Ctrl,
// Meta. Alt wins over Ctrl and Ctrl over Shift, as in the BIOS.
Key NamedKey(const Scans& s, int modifiers = 1) {
  int bits = modifiers > 1 ? modifiers - 1 : 0;
  if (bits & (kAlt | kMeta)) return Extended(s.alt);
  if (bits & kCtrl) return Extended(s.ctrl);
  if (bits & kShift) return Extended(s.shift);
  return Extended(s.plain);
}

// Final letter of Esc [ x and Esc O x.
std::optional<Scans> LetterKey(unsigned char c) {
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
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(1 + (c - 'P'));
    default:
      return std::nullopt;
  }
}

// Number of Esc [ n ~ (vt220, screen, tmux, rxvt, Linux console).
std::optional<Scans> TildeKey(int n) {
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
      return FunctionKey(1 + (n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(6 + (n - 17));
    case 23:
      return FunctionKey(11);
    case 24:
      return FunctionKey(12);
    default:
      return std::nullopt;
  }
}

// rxvt's lower-case arrow finals: Esc [ a..d with Shift, Esc O a..d with
// Ctrl.
std::optional<Scans> RxvtArrow(unsigned char c) {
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
  if (c == 'M') return Plain(keycode::kEnter);
  if (c == 'X') return Plain('=');
  if (c >= 'p' && c <= 'y') return Plain('0' + (c - 'p'));
  if (c >= 'j' && c <= 'o') return Plain("*+,-./"[c - 'j']);
  return std::nullopt;
}

// Alt + an ordinary key, as Esc followed at once by that key.
Key AltKey(unsigned char c) {
  static constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL",
                                               "ZXCVBNM"};
  static constexpr std::uint8_t kRowStart[] = {scan::kAltQ, scan::kAltA,
                                               scan::kAltZ};
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  for (int r = 0; r < 3; ++r) {
    if (auto at = kRows[r].find(static_cast<char>(c));
        at != std::string_view::npos)
      return Extended(static_cast<std::uint8_t>(kRowStart[r] + at));
  }
  if (c >= '1' && c <= '9')
    return Extended(static_cast<std::uint8_t>(scan::kAlt1 + (c - '1')));
  if (c == '0') return Extended(scan::kAlt0);
  if (c == '-') return Extended(scan::kAltMinus);
  if (c == '=') return Extended(scan::kAltEquals);
  return Ignored();
}

struct Match {
  std::optional<Key> exact;
  bool longer = false;  // some entry goes on beyond `seq`
};

Match Lookup(const KeyForms& forms, std::string_view seq) {
  Match m;
  for (const KeySequence& s : forms.sequences) {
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

// rxvt ends Shift with an editing or function key as Esc [ n $, where `$`
// would otherwise be an intermediate byte.
bool RxvtShiftForm(std::string_view seq, std::size_t start, std::size_t at) {
  if (at == start) return false;
  for (std::size_t i = start; i < at; ++i) {
    if (seq[i] < '0' || seq[i] > '9') return false;
  }
  return true;
}

// Completes a CSI or SS3 sequence whose body starts at `start`: parameter
// and intermediate bytes up to one final byte. The Linux console's Esc [ [ x
// takes one letter after the second bracket. False when it broke off; a
// byte that broke it off is given back.
bool Complete(ByteSource& in, std::string& seq, std::size_t start, bool csi) {
  for (std::size_t i = start;; ++i) {
    if (i == kMaxSequence) {
      // Too long to be a key: swallow the rest of it all the same.
      for (;;) {
        int b = in.Next(kKeyByteGapMs);
        if (b < 0) return false;
        if (!IsParameterByte(static_cast<unsigned char>(b))) {
          if (!IsFinalByte(static_cast<unsigned char>(b))) in.Unread();
          return false;
        }
      }
    }
    if (i == seq.size() && !More(in, seq)) return false;
    unsigned char c = seq[i];
    if (csi && i == start && c == '[') {
      if (i + 1 == seq.size() && !More(in, seq)) return false;
      seq.resize(i + 2);
      return true;
    }
    if (IsFinalByte(c) || (csi && c == '$' && RxvtShiftForm(seq, start, i))) {
      seq.resize(i + 1);
      return true;
    }
    if (!IsParameterByte(c)) {
      // Only the byte just read can be given back; an earlier one came from
      // a lookup in the terminal's own forms and is lost with the sequence.
      if (i + 1 == seq.size()) in.Unread();
      return false;
    }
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
      return NamedKey(FunctionKey(1 + (body[1] - 'A')));
    return Ignored();
  }
  unsigned char final = body.back();
  auto params = Parameters(body.substr(0, body.size() - 1));
  if (!params || params->size() > 2) return Ignored();
  if (auto k = LetterKey(final)) return NamedKey(*k, LetterModifiers(*params));
  if (final == 'Z') return Extended(scan::kShiftTab);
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

// Reads the continuation bytes of a UTF-8 character whose lead byte has
// been read; nothing when they are broken off (the byte that broke them off
// given back) or spell no character. `*continued` (if given) counts the
// continuation bytes read.
std::optional<char32_t> Utf8Rest(ByteSource& in, unsigned char lead,
                                 int* continued = nullptr) {
  int ignored = 0;
  if (continued == nullptr) continued = &ignored;
  *continued = 0;
  const std::size_t length = Utf8Length(lead);
  if (length < 2) return std::nullopt;
  char bytes[4] = {static_cast<char>(lead)};
  for (std::size_t i = 1; i < length && i < sizeof bytes; ++i) {
    int b = in.Next(kKeyByteGapMs);
    if (b < 0) return std::nullopt;
    if ((b & 0xC0) != 0x80) {
      in.Unread();
      return std::nullopt;
    }
    ++*continued;
    bytes[i] = static_cast<char>(b);
  }
  const Utf8Char u = DecodeUtf8(std::string_view(bytes, length));
  if (u.length == 0) return std::nullopt;
  return u.c;
}

// A byte 80h-FFh that begins a typed character.
std::optional<Key> HighKey(ByteSource& in, unsigned char b,
                           const KeyForms& forms) {
  switch (forms.charset) {
    case KeyCharset::kCp437:
      return Plain(b);
    case KeyCharset::kEightBit:
      if (std::uint8_t pc = forms.high[b - 0x80]) return Plain(pc);
      if (forms.meta_bytes) return AltKey(b & 0x7F);
      return std::nullopt;
    case KeyCharset::kUtf8:
      break;
  }
  int continued = 0;
  if (auto c = Utf8Rest(in, b, &continued)) {
    if (auto byte = UnicodeToCp437(*c)) return Plain(*byte);
    return std::nullopt;
  }
  if (forms.meta_bytes && continued == 0) return AltKey(b & 0x7F);
  return std::nullopt;
}

// Passes over the rest of a character that came with Alt.
void SkipCharacter(ByteSource& in, unsigned char b, const KeyForms& forms) {
  if (forms.charset == KeyCharset::kUtf8) Utf8Rest(in, b);
}

// Esc and nothing more came in time: the Esc key, or Alt with the one key
// that followed, or a sequence broken off.
Key Unfinished(std::string_view seq) {
  if (seq.size() == 1) return Plain(kEsc);
  if (seq == "\x1bO") return AltKey('O');
  return Ignored();
}

// A sequence the terminal's own forms do not hold: read it to its end by
// its syntax and make what can be made of it.
Key BySyntax(ByteSource& in, std::string& seq, const KeyForms& forms) {
  unsigned char second = seq[1];
  if (second == '[' || second == 'O') {
    bool csi = second == '[';
    if (!Complete(in, seq, 2, csi))
      return seq.size() == 2 ? Unfinished(seq) : Ignored();
    std::string_view body = std::string_view(seq).substr(2);
    return csi ? CsiKey(body) : Ss3Key(body);
  }
  if (second == kEsc) {
    // Esc Esc: Alt with an escape sequence, or Esc typed twice at once;
    // either way nothing the program reads.
    if (seq.size() == 2 && !More(in, seq)) return Ignored();
    unsigned char third = seq[2];
    if (third == '[' || third == 'O') {
      Complete(in, seq, 3, third == '[');
    } else if (third >= 0x80) {
      SkipCharacter(in, third, forms);
    }
    return Ignored();
  }
  if (second >= 0x80) {
    SkipCharacter(in, second, forms);
    return Ignored();
  }
  return AltKey(second);
}

Key EscapeKey(ByteSource& in, const KeyForms& forms) {
  std::string seq(1, static_cast<char>(kEsc));
  std::optional<Key> matched;  // a whole entry that a longer one extends
  for (;;) {
    if (!More(in, seq)) return matched ? *matched : Unfinished(seq);
    Match m = Lookup(forms, seq);
    if (m.exact && !m.longer) return *m.exact;
    if (m.exact) {
      matched = m.exact;
    } else if (!m.longer) {
      return BySyntax(in, seq, forms);
    }
  }
}

// Bytes as one source, for reading a sequence by the syntax alone.
struct StringBytes final : ByteSource {
  std::string_view bytes;
  std::size_t at = 0;
  explicit StringBytes(std::string_view b) : bytes(b) {}
  int Next(int) override {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1;
  }
  void Unread() override { --at; }
};

}  // namespace

void AddKeySequence(KeyForms& forms, std::string_view bytes, Key key) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != kEsc) return;
  StringBytes by_syntax(bytes);
  std::optional<Key> read = DecodeKey(by_syntax, KeyForms{});
  bool redundant = read == key && by_syntax.at == bytes.size();
  for (auto it = forms.sequences.begin(); it != forms.sequences.end(); ++it) {
    if (it->bytes == bytes) {
      if (redundant) {
        forms.sequences.erase(it);
      } else {
        it->key = key;
      }
      return;
    }
  }
  if (!redundant)
    forms.sequences.push_back(KeySequence{std::string(bytes), key});
}

void AddTerminfoKeys(
    KeyForms& forms,
    const std::function<const char*(const char* capname)>& lookup) {
  struct Cap {
    const char* name;
    Key key;
  };
  const Cap caps[] = {
      {"kcuu1", NamedKey(kUp)},
      {"kcud1", NamedKey(kDown)},
      {"kcuf1", NamedKey(kRight)},
      {"kcub1", NamedKey(kLeft)},
      {"khome", NamedKey(kHome)},
      {"kend", NamedKey(kEnd)},
      {"kich1", NamedKey(kIns)},
      {"kdch1", NamedKey(kDel)},
      {"kpp", NamedKey(kPgUp)},
      {"knp", NamedKey(kPgDn)},
      {"kf1", NamedKey(FunctionKey(1))},
      {"kf2", NamedKey(FunctionKey(2))},
      {"kf3", NamedKey(FunctionKey(3))},
      {"kf4", NamedKey(FunctionKey(4))},
      {"kf5", NamedKey(FunctionKey(5))},
      {"kf6", NamedKey(FunctionKey(6))},
      {"kf7", NamedKey(FunctionKey(7))},
      {"kf8", NamedKey(FunctionKey(8))},
      {"kf9", NamedKey(FunctionKey(9))},
      {"kf10", NamedKey(FunctionKey(10))},
      {"kf11", NamedKey(FunctionKey(11))},
      {"kf12", NamedKey(FunctionKey(12))},
      {"kcbt", Extended(scan::kShiftTab)},
  };
  std::vector<std::string_view> own;  // the keys' strings, which come first
  for (const Cap& cap : caps) {
    if (const char* bytes = lookup(cap.name)) {
      AddKeySequence(forms, bytes, cap.key);
      own.emplace_back(bytes);
    }
  }
  if (lookup("smkx") == nullptr) return;
  const Cap editing[] = {{"dch1", NamedKey(kDel)}, {"smir", NamedKey(kIns)}};
  for (const Cap& cap : editing) {
    const char* bytes = lookup(cap.name);
    if (bytes && std::find(own.begin(), own.end(), bytes) == own.end())
      AddKeySequence(forms, bytes, cap.key);
  }
}

void AddBbsKeys(KeyForms& forms) {
  AddKeySequence(forms, "\x1b[K", NamedKey(kEnd));
  AddKeySequence(forms, "\x1b[@", NamedKey(kIns));
  AddKeySequence(forms, "\x1b[V", NamedKey(kPgUp));
  AddKeySequence(forms, "\x1b[U", NamedKey(kPgDn));
  for (int n = 5; n <= 10; ++n) {
    AddKeySequence(forms, std::string("\x1bO") + static_cast<char>('t' + n - 5),
                   NamedKey(FunctionKey(n)));
  }
  forms.del_is_delete = true;
}

std::optional<Key> DecodeKey(ByteSource& in, const KeyForms& forms) {
  int b = in.Next(-1);
  if (b < 0) return std::nullopt;
  if (b == kEsc) return EscapeKey(in, forms);
  if (b >= 0x80) return HighKey(in, static_cast<unsigned char>(b), forms);
  if (b == kDelByte)
    return forms.del_is_delete ? NamedKey(kDel) : Plain(keycode::kBackspace);
  if (b == 0) return Extended(scan::kCtrlAt);  // Ctrl-@, as on the PC
  return Plain(b);
}
