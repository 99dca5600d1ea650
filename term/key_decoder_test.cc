/*
 * Checks the key decoder by playing scripted terminal input into it and comparing the keys that
 * come out. A case lists pieces of bytes with delays; ScriptedBytes serves them through the
 * ByteSource interface on a simulated clock, DecodeAll calls DecodeKey until the script is used
 * up, and ExpectDecodes compares the result with the wanted keys as text. The KeyForms handed in
 * stand for the terminal: default ones test the plain escape syntax, and others are filled from a
 * small terminfo map, by AddBbsKeys or by setting fields directly. The last test leaves the
 * decoder out and pins the key constants to literal numbers, since the other tests mostly name
 * keys by those same constants.
 */
#include "term/key_decoder.h"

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
  // Several bytes in one piece count as one read: the first waits gap_ms and the rest follow with
  // no delay. An empty string adds no byte, so its gap is lost too.
  std::string bytes;
  int gap_ms = 0;
};

// Simulated time: a read never sleeps, it only compares the wait a byte still has with the timeout
// it was given. Timing cases therefore run at once and give the same result on a loaded machine.
struct ScriptedBytes : ByteSource {
  struct Pending {
    unsigned char byte;
    // Milliseconds still to pass before this byte arrives; Next lowers it each time a reader gives
    // up on the byte.
    int wait_ms;
  };
  std::deque<Pending> pending;

  explicit ScriptedBytes(const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
      // The cast keeps bytes from 80h up positive where char is signed, so that FFh comes out of
      // Next as 255 and not as the -1 that means no byte.
      for (std::size_t i = 0; i < p.bytes.size(); ++i)
        pending.push_back(
            {static_cast<unsigned char>(p.bytes[i]), i == 0 ? p.gap_ms : 0});
    }
  }

  int Next(int timeout_ms) override {
    // The end of the script answers -1 even to a reader that would wait forever (-1), so a lone
    // Esc at the end ends as a timeout and the test cannot hang.
    if (pending.empty()) return -1;
    Pending& next = pending.front();
    // A byte due exactly at the timeout still counts as in time. A reader that gives up uses up
    // its own wait: with a gap of 30 and a timeout of 25 the first call returns -1 and leaves 5,
    // and a following call with timeout -1 gets the byte whatever is left.
    if (timeout_ms >= 0 && next.wait_ms > timeout_ms) {
      next.wait_ms -= timeout_ms;
      return -1;
    }
    last = next.byte;
    pending.pop_front();
    return last;
  }

  // The byte goes back to the front with no wait, because its delay has already been served. Only
  // the latest byte is remembered, so this is good for one step back after a Next that returned a
  // byte; a second call in a row would put the same byte in twice.
  void Unread() override { pending.push_front({last, 0}); }

  unsigned char last = 0;
};

// A key that types a character: its code is set and its scan is 0. Ext builds the opposite kind,
// where code 0 marks a key known by its scan code alone.
Key Ch(int code) { return Key{static_cast<std::uint8_t>(code), 0}; }
Key Ext(int scan) { return Key{0, static_cast<std::uint8_t>(scan)}; }
// The key wanted for input that is recognised as a keystroke but has no use. It differs from
// DecodeKey returning nothing: this one shows up in the list of keys, while an empty result leaves
// no trace there.
const Key kIgnored = Ext(scan::kIgnored);

// Turns keys into text so that a failed comparison prints readable numbers: Enter then Up gives
// "13 0+72". The scan is written only when the code is 0, so a scan that came along with a
// character would go unnoticed here.
std::string Describe(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) {
    if (!out.empty()) out += ' ';
    out += k.code == 0 ? "0+" + std::to_string(k.scan) : std::to_string(k.code);
  }
  return out;
}

// Runs until the script is empty, not until DecodeKey returns nothing, because an empty result
// also stands for a broken or unmappable character with more keys behind it. The loop ends only if
// each DecodeKey call takes at least one byte for good; one that gave back all it read would spin
// forever.
std::vector<Key> DecodeAll(const std::vector<Piece>& input,
                           const KeyForms& forms) {
  ScriptedBytes source(input);
  std::vector<Key> keys;
  while (!source.pending.empty()) {
    if (auto k = DecodeKey(source, forms)) keys.push_back(*k);
  }
  return keys;
}

// One script and the keys it must give, in order. Many inputs end in a plain x: it proves that the
// sequence before it was consumed exactly, as leftover bytes would appear as extra keys and one
// byte too many would lose the x.
struct Case {
  const char* name;
  std::vector<Piece> input;
  std::vector<Key> want;
};

// Each case gets a fresh source, while the forms are shared by the whole table. EXPECT_EQ does not
// stop the test, so one run reports all failing cases by name.
void ExpectDecodes(const std::vector<Case>& cases, const KeyForms& forms) {
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(DecodeAll(c.input, forms)), Describe(c.want))
        << "case: " << c.name;
  }
}

TEST(DecodeKey, OrdinaryKeysAndUtf8) {
  // The bytes C3 A9 carry U+00E9, which is 130 in code page 437. Overlong forms must give no key:
  // C1 9C would carry 5Ch, the backslash, if its bits were simply joined. Some literals are split
  // because a hex escape takes every hex digit that follows, so an "a" right behind \xbc would
  // join the number. The NUL for Ctrl-@ needs the counted string constructor, since a plain
  // literal would end at it.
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
          {"Ctrl-@", {{std::string(1, '\0')}}, {Ext(scan::kCtrlAt)}},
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
          {"overlong backslash, two bytes",
           {{"\xc1\x9c"
             "x"}},
           {Ch('x')}},
          {"overlong backslash, three bytes",
           {{"\xe0\x81\x9c"
             "x"}},
           {Ch('x')}},
          {"overlong backslash, four bytes",
           {{"\xf0\x80\x81\x9c"
             "x"}},
           {Ch('x')}},
          {"lead byte cut off", {{"\xc3"}, {"x", 100}}, {Ch('x')}},
          {"UTF-8 bytes a little apart", {{"\xc3"}, {"\xa9", 10}}, {Ch(130)}},
      },
      KeyForms{});
}

TEST(DecodeKey, EscTimingAndAltKeys) {
  // Gaps are chosen around kKeyByteGapMs, 25: after Esc, 20 ms still makes Alt-x, while 30 ms
  // makes Esc and then a typed letter. The wait applies to each byte, not the whole key, so six
  // pieces with five gaps of 20 ms are still one Ctrl-Right. Alt codes follow the keyboard rows: e
  // is third in the row that starts at q, hence kAltQ + 2, and l is ninth from a, hence kAltA + 8.
  // Esc O and Esc [ also begin sequences, so they count as Alt keys only once the wait runs out.
  ExpectDecodes(
      {
          {"lone Esc", {{"\x1b"}}, {Ch(27)}},
          {"Esc, then a key later", {{"\x1b"}, {"a", 100}}, {Ch(27), Ch('a')}},
          {"Esc, then a key just after the wait",
           {{"\x1b"}, {"a", 30}},
           {Ch(27), Ch('a')}},
          {"Esc twice, apart", {{"\x1b"}, {"\x1b", 100}}, {Ch(27), Ch(27)}},
          // A terminal under load may deliver Alt's Esc and its key in two
          // reads: a key within the wait is Alt with it, however it came.
          {"Esc, then a key 5 ms after",
           {{"\x1b"}, {"e", 5}},
           {Ext(scan::kAltQ + 2)}},
          {"Esc, then a key 20 ms after",
           {{"\x1b"}, {"x", 20}},
           {Ext(scan::kAltZ + 1)}},
          {"Esc, then Esc soon after", {{"\x1b"}, {"\x1b", 5}}, {kIgnored}},
          {"Esc, then a character soon after",
           {{"\x1b"}, {"\xc3\xa9", 5}},
           {kIgnored}},
          {"Esc apart from what looks like a sequence",
           {{"\x1b"}, {"[A", 40}},
           {Ch(27), Ch('['), Ch('A')}},
          {"sequence bytes 20 ms apart",
           {{"\x1b"}, {"[", 20}, {"1", 20}, {";", 20}, {"5", 20}, {"C", 20}},
           {Ext(scan::kCtrlRight)}},
          {"Alt-q, Alt-Q",
           {{"\x1bq\x1bQ"}},
           {Ext(scan::kAltQ), Ext(scan::kAltQ)}},
          {"Alt-a, Alt-l, Alt-z, Alt-m",
           {{"\x1b"
             "a\x1bl\x1bz\x1bm"}},
           {Ext(scan::kAltA), Ext(scan::kAltA + 8), Ext(scan::kAltZ),
            Ext(scan::kAltZ + 6)}},
          {"Alt-1, Alt-9, Alt-0",
           {{"\x1b"
             "1\x1b"
             "9\x1b"
             "0"}},
           {Ext(scan::kAlt1), Ext(scan::kAlt1 + 8), Ext(scan::kAlt0)}},
          {"Alt-minus, Alt-equals",
           {{"\x1b-\x1b="}},
           {Ext(scan::kAltMinus), Ext(scan::kAltEquals)}},
          {"Alt-O alone",
           {{"\x1bO"}, {"x", 100}},
           {Ext(scan::kAltQ + 8), Ch('x')}},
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
      KeyForms{});
}

// The same key reaches the decoder in several spellings, and all must give one code, with default
// forms and so without any terminfo entry.
TEST(DecodeKey, CursorEditingAndFunctionKeysInEveryCommonForm) {
  const Key up = Ext(scan::kUp), down = Ext(scan::kDown),
            right = Ext(scan::kRight), left = Ext(scan::kLeft),
            home = Ext(scan::kHome), end = Ext(scan::kEnd),
            pgup = Ext(scan::kPgUp), pgdn = Ext(scan::kPgDn),
            ins = Ext(scan::kIns), del = Ext(scan::kDel);
  // The vt220 numbers have holes, 15 to 17 for F5 to F6 and 21 to 23 for F10 to F11, so one fixed
  // offset cannot map them all. The keypad finals lie 40h above the characters they type: p is 70h
  // and gives 30h, the digit 0, and M is 4Dh and gives 0Dh, Enter. The Linux console's Esc [ [ A
  // must not end at its second bracket, although that byte is a valid CSI final. The last case
  // mixes in letters to catch a sequence read one byte too long or too short.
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
           {Ext(scan::kF1), Ext(scan::kF2), Ext(scan::kF3), Ext(scan::kF4)}},
          {"CSI F1-F4",
           {{"\x1b[P\x1b[Q\x1b[R\x1b[S"}},
           {Ext(scan::kF1), Ext(scan::kF2), Ext(scan::kF3), Ext(scan::kF4)}},
          {"vt220 F1-F5",
           {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}},
           {Ext(scan::kF1), Ext(scan::kF2), Ext(scan::kF3), Ext(scan::kF4),
            Ext(scan::kF5)}},
          {"vt220 F6-F10",
           {{"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}},
           {Ext(scan::kF6), Ext(scan::kF7), Ext(scan::kF8), Ext(scan::kF9),
            Ext(scan::kF10)}},
          {"F11, F12",
           {{"\x1b[23~\x1b[24~"}},
           {Ext(scan::kF11), Ext(scan::kF12)}},
          {"Linux console F1-F5",
           {{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}},
           {Ext(scan::kF1), Ext(scan::kF2), Ext(scan::kF3), Ext(scan::kF4),
            Ext(scan::kF5)}},
          {"Shift-Tab", {{"\x1b[Z"}}, {Ext(scan::kShiftTab)}},
          {"keypad Enter and digits",
           {{"\x1bOM\x1bOp\x1bOy\x1bOk"}},
           {Ch(13), Ch('0'), Ch('9'), Ch('+')}},
          {"keys back to back with typing",
           {{"a\x1b[Ab\x1bOPc\x1b[5~d"}},
           {Ch('a'), up, Ch('b'), Ext(scan::kF1), Ch('c'), pgup, Ch('d')}},
      },
      KeyForms{});
}

TEST(DecodeKey, ModifiedKeys) {
  // The modifier parameter is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 6 is 1+1+4,
  // Ctrl with Shift, and gives the Ctrl key, while 8 is 1+1+2+4 and gives the Alt key. Shift falls
  // away on cursor and editing keys but has its own codes on function keys, as kShiftF1 + 4 for
  // F5. The rxvt forms put the modifier in the last byte instead: ^ for Ctrl, $ for Shift, @ for
  // both. $ counts as an intermediate byte in CSI syntax, yet here it closes the key.
  ExpectDecodes(
      {
          {"Shift+arrows are the plain keys",
           {{"\x1b[1;2A\x1b[1;2B\x1b[1;2C\x1b[1;2D"}},
           {Ext(scan::kUp), Ext(scan::kDown), Ext(scan::kRight),
            Ext(scan::kLeft)}},
          {"Shift+Home/End/Ins/Del/PgDn are the plain keys",
           {{"\x1b[1;2H\x1b[1;2F\x1b[2;2~\x1b[3;2~\x1b[6;2~"}},
           {Ext(scan::kHome), Ext(scan::kEnd), Ext(scan::kIns), Ext(scan::kDel),
            Ext(scan::kPgDn)}},
          {"Ctrl+Left/Right/Home/End",
           {{"\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F"}},
           {Ext(scan::kCtrlLeft), Ext(scan::kCtrlRight), Ext(scan::kCtrlHome),
            Ext(scan::kCtrlEnd)}},
          {"Ctrl+PgUp/PgDn/Up/Down",
           {{"\x1b[5;5~\x1b[6;5~\x1b[1;5A\x1b[1;5B"}},
           {Ext(scan::kCtrlPgUp), Ext(scan::kCtrlPgDn), Ext(scan::kCtrlUp),
            Ext(scan::kCtrlDown)}},
          {"Alt+arrows",
           {{"\x1b[1;3A\x1b[1;3D\x1b[1;3C\x1b[1;3B"}},
           {Ext(scan::kAltUp), Ext(scan::kAltLeft), Ext(scan::kAltRight),
            Ext(scan::kAltDown)}},
          {"Alt wins over Ctrl and Shift",
           {{"\x1b[1;8D\x1b[1;7D\x1b[1;6D"}},
           {Ext(scan::kAltLeft), Ext(scan::kAltLeft), Ext(scan::kCtrlLeft)}},
          // xterm's Meta (parameters 9-16, with each mix of the others) is
          // taken as Alt.
          {"Meta+arrows, alone and with Shift",
           {{"\x1b[1;9A\x1b[1;10D\x1b[1;9C\x1b[1;9B"}},
           {Ext(scan::kAltUp), Ext(scan::kAltLeft), Ext(scan::kAltRight),
            Ext(scan::kAltDown)}},
          {"Meta with Alt, with Ctrl, with all",
           {{"\x1b[1;11A\x1b[1;13A\x1b[1;16A"}},
           {Ext(scan::kAltUp), Ext(scan::kAltUp), Ext(scan::kAltUp)}},
          {"Meta+F1, Meta+F12",
           {{"\x1b[1;9P\x1b[24;9~"}},
           {Ext(scan::kAltF1), Ext(scan::kAltF12)}},
          {"Shift/Ctrl/Alt F1",
           {{"\x1b[1;2P\x1b[1;5P\x1b[1;3P"}},
           {Ext(scan::kShiftF1), Ext(scan::kCtrlF1), Ext(scan::kAltF1)}},
          {"Shift-F5, Ctrl-F10, Alt-F12",
           {{"\x1b[15;2~\x1b[21;5~\x1b[24;3~"}},
           {Ext(scan::kShiftF1 + 4), Ext(scan::kCtrlF1 + 9),
            Ext(scan::kAltF12)}},
          {"old SS3 forms",
           {{"\x1bO2P\x1bO5A"}},
           {Ext(scan::kShiftF1), Ext(scan::kCtrlUp)}},
          {"rxvt Shift+arrows",
           {{"\x1b[a\x1b[d"}},
           {Ext(scan::kUp), Ext(scan::kLeft)}},
          {"rxvt Ctrl+arrows",
           {{"\x1bOc\x1bOd"}},
           {Ext(scan::kCtrlRight), Ext(scan::kCtrlLeft)}},
          {"rxvt Ctrl/Shift editing keys",
           {{"\x1b[7^\x1b[2$\x1b[3@"}},
           {Ext(scan::kCtrlHome), Ext(scan::kIns), Ext(scan::kCtrlDel)}},
      },
      KeyForms{});
}

TEST(DecodeKey, UnknownSequencesAreSwallowedWhole) {
  // An unknown sequence must give exactly one kIgnored, or its parameters would be typed as text.
  // Where a byte cannot belong to the sequence, as the Enter in Esc [ 1 Enter, it must be given
  // back and decoded as the next key; an Esc given back starts a new sequence, hence the Up. The
  // runaway case holds 80 digits and its closing ~ to one ignored key, so a limit on the length of
  // parameters may not spill the remainder as typing.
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
          {"broken by a control byte: the control byte is a key",
           {{"\x1b[1\rx"}},
           {kIgnored, Ch(13), Ch('x')}},
          {"broken by a new sequence",
           {{"\x1b[1\x1b[Ax"}},
           {kIgnored, Ext(scan::kUp), Ch('x')}},
          {"runaway parameters",
           {{"\x1b[" + std::string(80, '1') + "~"}},
           {kIgnored}},
      },
      KeyForms{});
}

TEST(DecodeKey, TerminfoSequencesAddToTheCommonForms) {
  // A terminal whose entry names keys no common form has, one that repeats
  // a common form, and one that does not start with Esc.
  const std::map<std::string, std::string> entry = {
      {"kf1", "\x1b[M"},   {"kf2", "\x1b[N"},  {"khome", "\x1b[1~"},
      {"kdch1", "\x7f"},   {"kcbt", "\x1b\t"}, {"kend", "\x1b"},
      {"kf12", "\x1b[OL"},
  };
  // Of the seven entries four are stored. khome is dropped because the syntax already reads Esc [
  // 1 ~ as Home, kdch1 because it does not begin with Esc, and kend because it is Esc alone;
  // storing the last would turn the Esc key into End.
  KeyForms forms;
  // The returned pointer refers to the string inside the map, so the map has to stay unchanged
  // while AddTerminfoKeys uses it. nullptr stands for a capability the terminal lacks.
  AddTerminfoKeys(forms, [&](const char* cap) -> const char* {
    auto it = entry.find(cap);
    return it == entry.end() ? nullptr : it->second.c_str();
  });
  // A stored sequence must win over the syntax even when it is longer: by syntax Esc [ O L would
  // end at the O and leave an L to be typed. Esc Tab likewise becomes Shift-Tab here and not Alt
  // with Tab.
  ExpectDecodes(
      {
          {"terminal's own F1, F2",
           {{"\x1b[M\x1b[N"}},
           {Ext(scan::kF1), Ext(scan::kF2)}},
          {"terminal's own Shift-Tab", {{"\x1b\t"}}, {Ext(scan::kShiftTab)}},
          {"a longer made-up form", {{"\x1b[OL"}}, {Ext(scan::kF12)}},
          {"common forms still work",
           {{"\x1b[1~\x1bOP\x1b[A"}},
           {Ext(scan::kHome), Ext(scan::kF1), Ext(scan::kUp)}},
          {"DEL stays Backspace", {{"\x7f"}}, {Ch(8)}},
          {"Esc stays Esc", {{"\x1b"}}, {Ch(27)}},
      },
      forms);

  // Only what the syntax reads otherwise is kept: F1, F2, Shift-Tab, F12.
  EXPECT_EQ(forms.sequences.size(), 4u);

  // Without the terminal's entry the same bytes are unknown.
  ExpectDecodes({{"no entry", {{"\x1b[Mx"}}, {kIgnored, Ch('x')}}}, KeyForms{});
}

TEST(DecodeKey, KeysOutsideKeypadModeAsTheTerminalsEntrySays) {
  // st outside keypad mode sends for Del and Ins the controls that delete a
  // character and start insert mode (dch1, smir); in it, its entry's keys.
  const std::map<std::string, std::string> st = {
      {"kdch1", "\x1b[3~"},      {"kich1", "\x1b[2~"}, {"kf1", "\x1bOP"},
      {"khome", "\x1b[1~"},      {"kend", "\x1b[4~"},  {"kcuu1", "\x1bOA"},
      {"smkx", "\x1b[?1h\x1b="}, {"dch1", "\x1b[P"},   {"smir", "\x1b[4h"},
  };
  std::map<std::string, std::string> no_keypad_mode = st;
  // smkx is what tells AddTerminfoKeys that the terminal has a keypad mode. Without it dch1 and
  // smir stay mere output controls, so Esc [ P falls back to the common F1 and Esc [ 4 h to an
  // ignored key.
  no_keypad_mode.erase("smkx");
  // A terminal whose F1 is that same control: its key comes first.
  std::map<std::string, std::string> f1_as_dch1 = st;
  // The syntax reads Esc [ P as F1 already, so by AddKeySequence's rule this entry is not stored.
  // A check of the stored sequences alone would therefore miss the clash and let dch1 claim the
  // bytes for Del; the key's own string has to be compared.
  f1_as_dch1["kf1"] = "\x1b[P";
  struct Row {
    const char* name;
    // Points at one of the three maps above, which outlive the table.
    const std::map<std::string, std::string>* entry;
    std::string bytes;
    Key want;
  };
  const Row rows[] = {
      {"st, Del outside keypad mode", &st, "\x1b[P", Ext(scan::kDel)},
      {"st, Del in keypad mode", &st, "\x1b[3~", Ext(scan::kDel)},
      {"st, Ins outside keypad mode", &st, "\x1b[4h", Ext(scan::kIns)},
      {"st, Ins in keypad mode", &st, "\x1b[2~", Ext(scan::kIns)},
      {"st, F1", &st, "\x1bOP", Ext(scan::kF1)},
      {"st, Home in keypad mode", &st, "\x1b[1~", Ext(scan::kHome)},
      {"st, Home outside it", &st, "\x1b[H", Ext(scan::kHome)},
      {"st, Up in keypad mode", &st, "\x1bOA", Ext(scan::kUp)},
      {"st, Up outside it", &st, "\x1b[A", Ext(scan::kUp)},
      {"no keypad mode: the common form", &no_keypad_mode, "\x1b[P",
       Ext(scan::kF1)},
      {"no keypad mode: smir no key", &no_keypad_mode, "\x1b[4h", kIgnored},
      {"the entry's F1 first", &f1_as_dch1, "\x1b[P", Ext(scan::kF1)},
  };
  for (const Row& row : rows) {
    // Forms are built anew for each row, so that sequences added from one entry cannot affect a
    // row that uses another.
    KeyForms forms;
    AddTerminfoKeys(forms, [&](const char* cap) -> const char* {
      auto it = row.entry->find(cap);
      return it == row.entry->end() ? nullptr : it->second.c_str();
    });
    ExpectDecodes({{row.name, {{row.bytes + "x"}}, {row.want, Ch('x')}}},
                  forms);
  }
}

TEST(DecodeKey, MetaAsTheEighthBitWhereNoCharacterHasIt) {
  KeyForms utf8;
  utf8.meta_bytes = true;
  // The low seven bits name the key: E1h becomes 61h, a, and AFh becomes 2Fh, the slash, which
  // gives kIgnored. E1h is also a valid UTF-8 lead, so it is Meta-a only when no continuation byte
  // follows, either because the wait runs out or because another byte such as x breaks in and is
  // given back. Once a second byte has fitted, as in E2 96 x, the start is taken as a broken
  // character and gives no key.
  ExpectDecodes(
      {
          {"Meta-a, Meta-x, Meta-1 alone",
           {{"\xe1"}, {"\xf8", 100}, {"\xb1", 100}},
           {Ext(scan::kAltA), Ext(scan::kAltZ + 1), Ext(scan::kAlt1)}},
          {"Meta-a then a key", {{"\xe1x"}}, {Ext(scan::kAltA), Ch('x')}},
          {"Meta-A: no UTF-8 lead", {{"\xc1"}}, {Ext(scan::kAltA)}},
          {"Meta with a key the PC has no Alt for", {{"\xaf"}}, {kIgnored}},
          {"a whole character is that character",
           {{"\xc3\xa1\xc3\xa9"}},
           {Ch(0xa0), Ch(130)}},
          {"a character broken after its second byte is none",
           {{"\xe2\x96x"}},
           {Ch('x')}},
      },
      utf8);

  // A 7-bit locale: every such byte is Meta. Latin-1: every one a letter.
  KeyForms ascii;
  // With one byte a character there is no lead byte to wait for, so E1h and E9h side by side are
  // two keys: Alt-a and Alt-i, the i being eighth in the row from q, hence kAltQ + 7.
  ascii.charset = KeyCharset::kEightBit;
  ascii.meta_bytes = true;
  ExpectDecodes(
      {{"C locale", {{"\xe1\xe9"}}, {Ext(scan::kAltA), Ext(scan::kAltQ + 7)}}},
      ascii);
  KeyForms latin1;
  latin1.charset = KeyCharset::kEightBit;
  // The table starts at byte 80h, so E1h is found at index 61h. A9h keeps its 0 and gives no key,
  // and as meta_bytes is off it does not turn into an Alt key either.
  latin1.high[0xe1 - 0x80] = 0xa0;
  ExpectDecodes({{"Latin-1", {{"\xe1\xa9x"}}, {Ch(0xa0), Ch('x')}}}, latin1);
}

TEST(DecodeKey, KeypadFormsAreFunctionKeysWhereTheTerminalSaysSo) {
  // vt100's entry gives F5-F10 as keypad sequences.
  const std::map<std::string, std::string> vt100 = {
      {"kf1", "\x1bOP"}, {"kf4", "\x1bOS"},  {"kf5", "\x1bOt"},
      {"kf6", "\x1bOu"}, {"kf7", "\x1bOv"},  {"kf8", "\x1bOl"},
      {"kf9", "\x1bOw"}, {"kf10", "\x1bOx"}, {"kcuu1", "\x1bOA"},
  };
  // These strings collide with the keypad forms, which the syntax reads as characters, so each is
  // stored as an override. The order is irregular: F8 is Esc O l, between v for F7 and w for F9,
  // so the keys have to come from the entry and not from a run of letters.
  KeyForms forms;
  AddTerminfoKeys(forms, [&](const char* cap) -> const char* {
    auto it = vt100.find(cap);
    return it == vt100.end() ? nullptr : it->second.c_str();
  });
  // Only the listed finals change meaning: y and p are not in the entry and still type 9 and 0.
  ExpectDecodes(
      {{"F5-F10",
        {{"\x1bOt\x1bOu\x1bOv\x1bOl\x1bOw\x1bOx\x1bOA"}},
        {Ext(scan::kF5), Ext(scan::kF6), Ext(scan::kF7), Ext(scan::kF8),
         Ext(scan::kF9), Ext(scan::kF10), Ext(scan::kUp)}},
       {"the rest of the keypad", {{"\x1bOy\x1bOp"}}, {Ch('9'), Ch('0')}}},
      forms);
  // The same bytes with default forms show that the override belongs to one KeyForms and is not
  // kept anywhere shared.
  ExpectDecodes({{"elsewhere, keypad digits",
                  {{"\x1bOt\x1bOu\x1bOl"}},
                  {Ch('4'), Ch('5'), Ch(',')}}},
                KeyForms{});
}

TEST(DecodeKey, BbsTerminalsKeys) {
  // What SyncTERM and other ANSI-BBS terminals send.
  KeyForms forms;
  // DEL cannot be added as a sequence, since AddKeySequence leaves out what does not begin with
  // Esc; it takes the del_is_delete flag.
  AddBbsKeys(forms);
  // Here F5 to F10 run straight from t to y, so Esc O w is F8 and Esc O y is F10, where the vt100
  // entry has F9 for w and leaves y as the digit 9. Home, the arrows and F1 to F4 are the common
  // forms and must keep working beside the added ones, as must modified keys such as Ctrl-Right.
  ExpectDecodes(
      {
          {"Home, End",
           {{"\x1b[H\x1b[K"}},
           {Ext(scan::kHome), Ext(scan::kEnd)}},
          {"Ins, Del", {{"\x1b[@\x7f"}}, {Ext(scan::kIns), Ext(scan::kDel)}},
          {"PgUp, PgDn",
           {{"\x1b[V\x1b[U"}},
           {Ext(scan::kPgUp), Ext(scan::kPgDn)}},
          {"Backspace", {{"\x08"}}, {Ch(keycode::kBackspace)}},
          {"arrows",
           {{"\x1b[A\x1b[B\x1b[C\x1b[D"}},
           {Ext(scan::kUp), Ext(scan::kDown), Ext(scan::kRight),
            Ext(scan::kLeft)}},
          {"F1-F4",
           {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}},
           {Ext(scan::kF1), Ext(scan::kF2), Ext(scan::kF3), Ext(scan::kF4)}},
          {"F5-F10",
           {{"\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy"}},
           {Ext(scan::kF5), Ext(scan::kF6), Ext(scan::kF7), Ext(scan::kF8),
            Ext(scan::kF9), Ext(scan::kF10)}},
          {"with typing between",
           {{"a\x1b[Kb\x1bOtc"}},
           {Ch('a'), Ext(scan::kEnd), Ch('b'), Ext(scan::kF5), Ch('c')}},
          {"other CSI forms still read",
           {{"\x1b[1;5C\x1b[3~"}},
           {Ext(scan::kCtrlRight), Ext(scan::kDel)}},
      },
      forms);
  // Elsewhere these are no keys, DEL is Backspace and Esc O t a keypad 4.
  ExpectDecodes({{"not a BBS terminal",
                  {{"\x1b[K\x1b[@\x1b[V\x1b[U\x7f\x1bOt"}},
                  {kIgnored, kIgnored, kIgnored, kIgnored, Ch(8), Ch('4')}}},
                KeyForms{});
}

TEST(DecodeKey, CharactersInEachCharacterSet) {
  // In UTF-8 the Latin-1 byte E9h looks like the lead of a three-byte character, so the x behind
  // it breaks it off and is decoded by itself. The byte that breaks in may also be an Esc, which
  // must still start its sequence and give Up. After Alt's Esc a broken character still counts as
  // a keystroke, so kIgnored comes out and not an empty result.
  ExpectDecodes(
      {
          {"Latin-1 e acute then a key", {{"\xe9x"}}, {Ch('x')}},
          {"two-byte lead then a key", {{"\xc3x"}}, {Ch('x')}},
          {"three-byte lead broken after one",
           {{"\xe2\x96\x1b[A"}},
           {Ext(scan::kUp)}},
          {"Alt with a broken character", {{"\x1b\xc3y"}}, {kIgnored, Ch('y')}},
      },
      KeyForms{});

  KeyForms cp437;
  // No conversion takes place, so FFh has to arrive as character 255; this also shows that it is
  // not mistaken for the -1 of a timeout. Behind an Esc such a byte is an Alt key the PC has no
  // code for.
  cp437.charset = KeyCharset::kCp437;
  ExpectDecodes({{"bytes as they are",
                  {{"\x82\xb0\xffx"}},
                  {Ch(0x82), Ch(0xb0), Ch(0xff), Ch('x')}},
                 {"Alt with a byte", {{"\x1b\x82x"}}, {kIgnored, Ch('x')}}},
                cp437);

  // Latin-1: e acute and u umlaut are in the code page, the yen sign too,
  // the copyright sign not.
  KeyForms latin1;
  // One byte makes one character here, with no waiting for more: E9h is looked up at index 69h and
  // gives 130. A9h has no entry, so its 0 means no key and only the x follows.
  latin1.charset = KeyCharset::kEightBit;
  latin1.high[0xe9 - 0x80] = 130;
  latin1.high[0xfc - 0x80] = 129;
  latin1.high[0xa5 - 0x80] = 157;
  ExpectDecodes({{"one byte a character",
                  {{"\xe9\xfc\xa5\xa9x"}},
                  {Ch(130), Ch(129), Ch(157), Ch('x')}}},
                latin1);
}

// Guards the constants themselves. If one changed, a decoder test using it on both sides would
// still pass, while code that relies on the BIOS numbers would break.
TEST(Keys, ThePcKeyboardsCodes) {
  // The codes as the PC BIOS gives them.
  const int function_keys[] = {scan::kF1, scan::kF2, scan::kF3, scan::kF4,
                               scan::kF5, scan::kF6, scan::kF7, scan::kF8,
                               scan::kF9, scan::kF10};
  // Ten codes in a row, F1 at 59 up to F10 at 68. F11 and F12 are not part of this run and are not
  // checked here.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(function_keys[i], 59 + i);
  const std::vector<std::pair<int, int>> named = {
      {scan::kHome, 71},     {scan::kUp, 72},          {scan::kPgUp, 73},
      {scan::kLeft, 75},     {scan::kRight, 77},       {scan::kEnd, 79},
      {scan::kDown, 80},     {scan::kPgDn, 81},        {scan::kIns, 82},
      {scan::kDel, 83},      {keycode::kBackspace, 8}, {keycode::kTab, 9},
      {keycode::kEnter, 13}, {keycode::kCtrlY, 25},    {keycode::kEsc, 27},
  };
  // Covers scan codes and character codes in one table; the two ranges mean different things, as
  // 75 is Left as a scan but the letter K as a character.
  for (auto [got, want] : named) EXPECT_EQ(got, want);
}

}  // namespace
