/*
 * Checks DecodeKey by playing scripted terminal bytes to it and comparing the keys that come out.
 * Each test hands a list of cases to ExpectDecodes, which runs the bytes through DecodeAll and
 * compares wanted and decoded keys as text made by Describe. Delays are only counted, by
 * ScriptedBytes, so no test really waits. Gaps of 10 and 20 ms lie within kKeyByteGapMs (25),
 * those of 40 and 100 ms beyond it. Many inputs end in a plain x, which shows whether decoding
 * resumes at the right byte.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// Bytes as a terminal delivers them: each piece arrives `gap_ms` after the
// reader started waiting for it. A reader that gives up earlier has let that
// much time pass.
struct Piece {
  std::string bytes;
  int gap_ms = 0;
};

struct ScriptedBytes : ByteSource {
  struct Pending {
    unsigned char byte;
    // Time still to pass before this byte arrives, counted from when it reaches the front of the
    // queue.
    int wait_ms;
  };
  // DecodeAll looks at this directly to see when the script is used up.
  std::deque<Pending> pending;

  explicit ScriptedBytes(const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
      // Only the first byte of a piece carries the gap; the others follow at once. An empty piece
      // adds nothing, so its gap is lost.
      for (std::size_t i = 0; i < p.bytes.size(); ++i)
        pending.push_back(
            {static_cast<unsigned char>(p.bytes[i]), i == 0 ? p.gap_ms : 0});
    }
  }

  int Next(int timeout_ms) override {
    // The end of the script gives -1 even for a wait without limit, so a decoder asking for more
    // bytes cannot hang the test.
    if (pending.empty()) return -1;
    Pending& next = pending.front();
    // A gap equal to the timeout still delivers the byte. With 100 ms to go and a timeout of 25,
    // the call returns -1 and leaves 75; a later call with -1 skips this check and gets the byte
    // at once.
    if (timeout_ms >= 0 && next.wait_ms > timeout_ms) {
      next.wait_ms -= timeout_ms;
      return -1;
    }
    int b = next.byte;
    pending.pop_front();
    return b;
  }
};

// A key with a character has that code and scan 0; Ext makes the other kind, code 0 with a scan
// code.
Key Ch(int code) { return Key{static_cast<std::uint8_t>(code), 0}; }
Key Ext(int scan) { return Key{0, static_cast<std::uint8_t>(scan)}; }
// Described as "0+255", so it cannot be mistaken for the no-break space, Ch(255), which is "255".
const Key kIgnored = Ext(kIgnoredScan);

// Text makes a failed comparison readable: Ch('a') and Ext(72) give "97 0+72". The scan code is
// shown only when the character code is 0.
std::string Describe(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) {
    if (!out.empty()) out += ' ';
    out += k.code == 0 ? "0+" + std::to_string(k.scan) : std::to_string(k.code);
  }
  return out;
}

// Results without a key are dropped, so broken input shows only through the keys around it. The
// loop ends only if each DecodeKey call takes at least one byte.
std::vector<Key> DecodeAll(const std::vector<Piece>& input,
                           const KeyTable& table) {
  ScriptedBytes source(input);
  std::vector<Key> keys;
  while (!source.pending.empty()) {
    if (auto k = DecodeKey(source, table)) keys.push_back(*k);
  }
  return keys;
}

struct Case {
  const char* name;
  std::vector<Piece> input;
  std::vector<Key> want;
};

// A mismatch does not stop the loop, so one run reports every failing case by name. Each case gets
// a fresh byte source, and no leftover bytes reach the next one.
void ExpectDecodes(const std::vector<Case>& cases, const KeyTable& table) {
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(DecodeAll(c.input, table)), Describe(c.want))
        << "case: " << c.name;
  }
}

// Some literals are split because a hex escape takes in all hex digits after it: "\xbca" would be
// one escape, not two bytes. The NUL for Ctrl-@ is built with a length, since a C string would end
// before it.
TEST(DecodeKey, OrdinaryKeysAndUtf8) {
  ExpectDecodes(
      {
          {"letters and digits",
           {{"aZ9 "}},
           {Ch('a'), Ch('Z'), Ch('9'), Ch(' ')}},
          {"Enter, Tab", {{"\r\t"}}, {Ch(13), Ch(9)}},
          {"Backspace as DEL", {{"\x7f"}}, {Ch(8)}},
          {"Backspace as BS", {{"\x08"}}, {Ch(8)}},
          {"Ctrl-Y, Ctrl-C, Ctrl-Z",
           {{"\x19\x03\x1a"}},
           {Ch(25), Ch(3), Ch(26)}},
          {"Ctrl-@", {{std::string(1, '\0')}}, {Ext(3)}},
          {"e acute", {{"\xc3\xa9"}}, {Ch(130)}},
          {"u umlaut then a",
           {{"\xc3\xbc"
             "a"}},
           {Ch(129), Ch('a')}},
          {"shade block", {{"\xe2\x96\x91"}}, {Ch(176)}},
          {"no-break space", {{"\xc2\xa0"}}, {Ch(255)}},
          {"euro sign: not in the code page",
           {{"\xe2\x82\xac"
             "x"}},
           {Ch('x')}},
          {"emoji: not in the code page",
           {{"\xf0\x9f\x98\x80"
             "x"}},
           {Ch('x')}},
          {"stray continuation byte",
           {{"\x80"
             "x"}},
           {Ch('x')}},
          {"overlong slash",
           {{"\xc0\xaf"
             "x"}},
           {Ch('x')}},
          {"lead byte cut off", {{"\xc3"}, {"x", 100}}, {Ch('x')}},
          {"UTF-8 bytes a little apart", {{"\xc3"}, {"\xa9", 10}}, {Ch(130)}},
      },
      CommonKeyTable());
}

// The same bytes mean different keys depending on the gap: Esc and a key at once are an Alt key,
// with code 0 and the same scan code for q and Q. Five gaps of 20 ms add up to 100 and still make
// one key, so the limit holds per gap, not for the whole sequence. Esc O and Esc [ also begin
// longer sequences, so those Alt cases need a pause after them.
TEST(DecodeKey, EscTimingAndAltKeys) {
  ExpectDecodes(
      {
          {"lone Esc", {{"\x1b"}}, {Ch(27)}},
          {"Esc, then a key later", {{"\x1b"}, {"a", 100}}, {Ch(27), Ch('a')}},
          {"Esc twice, apart", {{"\x1b"}, {"\x1b", 100}}, {Ch(27), Ch(27)}},
          {"Esc apart from what looks like a sequence",
           {{"\x1b"}, {"[A", 40}},
           {Ch(27), Ch('['), Ch('A')}},
          {"sequence bytes 20 ms apart",
           {{"\x1b"}, {"[", 20}, {"1", 20}, {";", 20}, {"5", 20}, {"C", 20}},
           {Ext(116)}},
          {"Alt-q, Alt-Q", {{"\x1bq\x1bQ"}}, {Ext(16), Ext(16)}},
          {"Alt-a, Alt-l, Alt-z, Alt-m",
           {{"\x1b"
             "a\x1bl\x1bz\x1bm"}},
           {Ext(30), Ext(38), Ext(44), Ext(50)}},
          {"Alt-1, Alt-9, Alt-0",
           {{"\x1b"
             "1\x1b"
             "9\x1b"
             "0"}},
           {Ext(120), Ext(128), Ext(129)}},
          {"Alt-minus, Alt-equals", {{"\x1b-\x1b="}}, {Ext(130), Ext(131)}},
          {"Alt-O alone", {{"\x1bO"}, {"x", 100}}, {Ext(24), Ch('x')}},
          {"Alt-[ alone", {{"\x1b["}, {"x", 100}}, {kIgnored, Ch('x')}},
          {"Alt-comma", {{"\x1b,"}}, {kIgnored}},
          {"Alt-Enter", {{"\x1b\r"}}, {kIgnored}},
          {"Alt-e acute",
           {{"\x1b\xc3\xa9"
             "x"}},
           {kIgnored, Ch('x')}},
          {"Esc Esc at once", {{"\x1b\x1b"}, {"x", 100}}, {kIgnored, Ch('x')}},
          {"Alt-Up as Esc Esc [ A", {{"\x1b\x1b[Ax"}}, {kIgnored, Ch('x')}},
          {"Alt with SS3 F1", {{"\x1b\x1bOPx"}}, {kIgnored, Ch('x')}},
      },
      CommonKeyTable());
}

// For the keypad forms the expected code is the last byte less 0x40: p (0x70) gives '0' (0x30) and
// M (0x4d) gives 13. The vt220 numbers skip 16 and 22, so F6 is 17 and F11 is 23. The last case
// has no gaps, so a sequence must end by its own bytes and not by a timeout.
TEST(DecodeKey, CursorEditingAndFunctionKeysInEveryCommonForm) {
  const Key up = Ext(72), down = Ext(80), right = Ext(77), left = Ext(75),
            home = Ext(71), end = Ext(79), pgup = Ext(73), pgdn = Ext(81),
            ins = Ext(82), del = Ext(83);
  ExpectDecodes(
      {
          {"CSI arrows",
           {{"\x1b[A\x1b[B\x1b[C\x1b[D"}},
           {up, down, right, left}},
          {"SS3 arrows",
           {{"\x1bOA\x1bOB\x1bOC\x1bOD"}},
           {up, down, right, left}},
          {"CSI and SS3 Home/End",
           {{"\x1b[H\x1b[F\x1bOH\x1bOF"}},
           {home, end, home, end}},
          {"vt220 editing keys",
           {{"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~"}},
           {home, ins, del, end, pgup, pgdn}},
          {"rxvt Home/End", {{"\x1b[7~\x1b[8~"}}, {home, end}},
          {"SS3 F1-F4",
           {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}},
           {Ext(59), Ext(60), Ext(61), Ext(62)}},
          {"CSI F1-F4",
           {{"\x1b[P\x1b[Q\x1b[R\x1b[S"}},
           {Ext(59), Ext(60), Ext(61), Ext(62)}},
          {"vt220 F1-F5",
           {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}},
           {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
          {"vt220 F6-F10",
           {{"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}},
           {Ext(64), Ext(65), Ext(66), Ext(67), Ext(68)}},
          {"F11, F12", {{"\x1b[23~\x1b[24~"}}, {Ext(133), Ext(134)}},
          {"Linux console F1-F5",
           {{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}},
           {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
          {"Shift-Tab", {{"\x1b[Z"}}, {Ext(15)}},
          {"keypad Enter and digits",
           {{"\x1bOM\x1bOp\x1bOy\x1bOk"}},
           {Ch(13), Ch('0'), Ch('9'), Ch('+')}},
          {"keys back to back with typing",
           {{"a\x1b[Ab\x1bOPc\x1b[5~d"}},
           {Ch('a'), up, Ch('b'), Ext(59), Ch('c'), pgup, Ch('d')}},
      },
      CommonKeyTable());
}

// The modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4. So 8 is all three and 7 is Alt with
// Ctrl, both read as Alt, while 6 is Shift with Ctrl and reads as Ctrl. F1 to F10 run on from 84
// with Shift, 94 with Ctrl and 104 with Alt: Ctrl-F10 is 94 + 9 = 103.
TEST(DecodeKey, ModifiedKeys) {
  ExpectDecodes(
      {
          {"Shift+arrows are the plain keys",
           {{"\x1b[1;2A\x1b[1;2B\x1b[1;2C\x1b[1;2D"}},
           {Ext(72), Ext(80), Ext(77), Ext(75)}},
          {"Shift+Home/End/Ins/Del/PgDn are the plain keys",
           {{"\x1b[1;2H\x1b[1;2F\x1b[2;2~\x1b[3;2~\x1b[6;2~"}},
           {Ext(71), Ext(79), Ext(82), Ext(83), Ext(81)}},
          {"Ctrl+Left/Right/Home/End",
           {{"\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F"}},
           {Ext(115), Ext(116), Ext(119), Ext(117)}},
          {"Ctrl+PgUp/PgDn/Up/Down",
           {{"\x1b[5;5~\x1b[6;5~\x1b[1;5A\x1b[1;5B"}},
           {Ext(132), Ext(118), Ext(141), Ext(145)}},
          {"Alt+arrows",
           {{"\x1b[1;3A\x1b[1;3D\x1b[1;3C\x1b[1;3B"}},
           {Ext(152), Ext(155), Ext(157), Ext(160)}},
          {"Alt wins over Ctrl and Shift",
           {{"\x1b[1;8D\x1b[1;7D\x1b[1;6D"}},
           {Ext(155), Ext(155), Ext(115)}},
          {"Shift/Ctrl/Alt F1",
           {{"\x1b[1;2P\x1b[1;5P\x1b[1;3P"}},
           {Ext(84), Ext(94), Ext(104)}},
          {"Shift-F5, Ctrl-F10, Alt-F12",
           {{"\x1b[15;2~\x1b[21;5~\x1b[24;3~"}},
           {Ext(88), Ext(103), Ext(140)}},
          {"old SS3 forms", {{"\x1bO2P\x1bO5A"}}, {Ext(84), Ext(141)}},
          {"rxvt Shift+arrows", {{"\x1b[a\x1b[d"}}, {Ext(72), Ext(75)}},
          {"rxvt Ctrl+arrows", {{"\x1bOc\x1bOd"}}, {Ext(116), Ext(115)}},
          {"rxvt Ctrl/Shift editing keys",
           {{"\x1b[7^\x1b[2$\x1b[3@"}},
           {Ext(119), Ext(82), Ext(147)}},
      },
      CommonKeyTable());
}

// An unknown sequence must give exactly one ignored key, with none of its bytes turning up as
// typing. That includes the CR that breaks off a sequence, the F after Esc [ [, and all 80 digits
// of the runaway one with its closing tilde.
TEST(DecodeKey, UnknownSequencesAreSwallowedWhole) {
  ExpectDecodes(
      {
          {"bracketed paste start", {{"\x1b[200~x"}}, {kIgnored, Ch('x')}},
          {"device attributes report", {{"\x1b[?1;2cx"}}, {kIgnored, Ch('x')}},
          {"F13 and beyond",
           {{"\x1b[25~\x1b[34~x"}},
           {kIgnored, kIgnored, Ch('x')}},
          {"keypad 5", {{"\x1b[E\x1b[1;5Ex"}}, {kIgnored, kIgnored, Ch('x')}},
          {"modifyOtherKeys", {{"\x1b[27;5;13~x"}}, {kIgnored, Ch('x')}},
          {"unknown final letter", {{"\x1b[99Xx"}}, {kIgnored, Ch('x')}},
          {"intermediate byte", {{"\x1b[2 qx"}}, {kIgnored, Ch('x')}},
          {"unknown SS3",
           {{"\x1bO"
             "Zx"}},
           {kIgnored, Ch('x')}},
          {"Linux console beyond F5", {{"\x1b[[Fx"}}, {kIgnored, Ch('x')}},
          {"cut off in the parameters",
           {{"\x1b[1;"}, {"x", 100}},
           {kIgnored, Ch('x')}},
          {"broken by a control byte", {{"\x1b[1\rx"}}, {kIgnored, Ch('x')}},
          {"runaway parameters",
           {{"\x1b[" + std::string(80, '1') + "~"}},
           {kIgnored}},
      },
      CommonKeyTable());
}

TEST(DecodeKey, TerminfoSequencesAddToTheCommonForms) {
  // A terminal whose entry names keys no common form has, one that repeats
  // a common form, and one that does not start with Esc.
  const std::map<std::string, std::string> entry = {
      {"kf1", "\x1b[M"},   {"kf2", "\x1b[N"},  {"khome", "\x1b[1~"},
      {"kdch1", "\x7f"},   {"kcbt", "\x1b\t"}, {"kend", "\x1b"},
      {"kf12", "\x1b[OL"},
  };
  KeyTable table = CommonKeyTable();
  // The pointers handed out belong to the strings in `entry`, which stays unchanged and outlives
  // this call.
  AddTerminfoKeys(table, [&](const char* cap) -> const char* {
    auto it = entry.find(cap);
    return it == entry.end() ? nullptr : it->second.c_str();
  });
  // Esc Tab has the shape of an Alt key, yet the table's entry must win. In Esc [ O L the O could
  // itself end a sequence, so the longer entry has to be matched first.
  ExpectDecodes(
      {
          {"terminal's own F1, F2", {{"\x1b[M\x1b[N"}}, {Ext(59), Ext(60)}},
          {"terminal's own Shift-Tab", {{"\x1b\t"}}, {Ext(15)}},
          {"a longer made-up form", {{"\x1b[OL"}}, {Ext(134)}},
          {"common forms still work",
           {{"\x1b[1~\x1bOP\x1b[A"}},
           {Ext(71), Ext(59), Ext(72)}},
          {"DEL stays Backspace", {{"\x7f"}}, {Ch(8)}},
          {"Esc stays Esc", {{"\x1b"}}, {Ch(27)}},
      },
      table);

  // Without the terminal's entry the same bytes are unknown.
  ExpectDecodes({{"no entry", {{"\x1b[Mx"}}, {kIgnored, Ch('x')}}},
                CommonKeyTable());
}

}  // namespace
