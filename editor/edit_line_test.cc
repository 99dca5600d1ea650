/*
 * Drives EditLine with scripted keys and compares the returned text, the ending key, the cells and
 * the cursor with tables of expected values. Queue splits a plain string into ordinary and
 * extended keys for a ScriptedTerminal, and a Field holds the arguments of one edit. RunEdit
 * paints the screen, runs the edit and puts the screens recorded by the terminal through
 * CheckInvariants. Tests that leave keys unread, scribble on the screen or preset a cursor shape
 * call EditLine themselves. The console is global state, so a test that edits or draws first
 * starts it with StartTestConsole.
 */
#include "editor/edit_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/console.h"
#include "term/keys.h"
#include "term/screen.h"
#include "tests/support/scripted_terminal.h"

namespace {

// Keys as a script: ordinary codes as themselves, an extended key as a 0
// byte followed by its scan code.
std::string Ext(int scan_code) {
  // Braces pick the list constructor and give two bytes, the 0 and the scan code. In parentheses
  // the same arguments would mean a count of 0 and a character, which is an empty string.
  return std::string{'\0', static_cast<char>(scan_code)};
}

const std::string kEnter = "\r";
const std::string kTab = "\t";
const std::string kEsc = "\x1b";
const std::string kBack = "\b";
const std::string kCtrlY = "\x19";
const std::string kHome = Ext(scan::kHome);
const std::string kUp = Ext(scan::kUp);
const std::string kPgUp = Ext(scan::kPgUp);
const std::string kLeft = Ext(scan::kLeft);
const std::string kRight = Ext(scan::kRight);
const std::string kEnd = Ext(scan::kEnd);
const std::string kDown = Ext(scan::kDown);
const std::string kPgDn = Ext(scan::kPgDn);
const std::string kIns = Ext(scan::kIns);
const std::string kDel = Ext(scan::kDel);
// F(1) is kF1 itself and F(10) is kF1 + 9. This relies on the ten scan codes being consecutive, as
// does the editor's own range test.
std::string F(int n) { return Ext(scan::kF1 + n - 1); }

void Queue(ScriptedTerminal& term, const std::string& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\0') {
      // The scan code is consumed together with its 0 byte, so a script must not end in a lone 0.
      // The cast keeps codes above 127, such as kHome + 0x80, from turning negative where char is
      // signed.
      term.Extended(static_cast<unsigned char>(keys[++i]));
    } else {
      term.Type(keys.substr(i, 1));
    }
  }
}

// Shows a script or a field readably in failure messages.
std::string Readable(const std::string& s) {
  std::string out;
  // Reading the bytes as unsigned keeps those above 127 positive: a tab comes out as <9> and byte
  // 255 as <255>.
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "<" + std::to_string(c) + ">";
    }
  }
  return out;
}

// The arguments of one edit. By default the field is 8 cells on row 3, columns 5 to 12, so a
// cursor at index p stands on column 5 + p and the last cell is column 12. It shares its name with
// the editor's own struct; the unnamed namespaces keep the two apart.
struct Field {
  int x = 5;
  int y = 3;
  ShortString initial;
  ShortString fill = "_";
  ShortString mask;
  int max_len = 8;
  int cursor_start = -1;
  CharSet accepted = CharRange(32, 126);
  bool insert = true;
};

// Turns the 1-based column and row into a 0-based index into the screen's cells: the default field
// starts at 2 * 80 + 4 = 164.
int FieldStart(const Field& f) { return (f.y - 1) * kScreenColumns + f.x - 1; }

// Every cell a dot in a colour of its own, so that a stray write of either
// byte shows.
void PaintScreen() {
  ScreenCells cells;
  for (int i = 0; i < kScreenCells; ++i) {
    // Attributes run from 1 to 127 and start over, so neighbouring cells, beside or below, differ
    // in colour and an attribute copied from next door is noticed.
    cells[i] = Cell{'.', static_cast<std::uint8_t>(1 + i % 127)};
  }
  SetCells(TheConsole().screen, cells);
  MoveCursor(1, 1);
}

std::string FieldCells(const Screen& s, const Field& f) {
  const ScreenCells all = CellsOf(s);
  std::string cells;
  // Counting on by index follows a field that passes column 80 into the next row, just as
  // FastWrite does.
  for (int i = 0; i < f.max_len; ++i)
    cells += static_cast<char>(all[FieldStart(f) + i].ch);
  return cells;
}

// What must hold on the screen after every key: the field shows the text
// (or mask characters) and then fill only, the cursor stands on the field
// no further than just behind the text and never behind its last cell, and
// no cell outside the field nor any attribute has changed.
void CheckInvariants(const Screen& before, const Screen& s, const Field& f) {
  const char fill = f.fill.empty() ? ' ' : f.fill[0];
  const std::string cells = FieldCells(s, f);
  // The first fill character is taken as the end of the text, so a checked case must keep that
  // character out of its text and its mask. A full field has none, and its whole length counts as
  // text.
  std::size_t len = cells.find(fill);
  if (len == std::string::npos) len = cells.size();
  EXPECT_EQ(cells.substr(len), std::string(cells.size() - len, fill))
      << "field " << Readable(cells);
  // Only a masked field can be judged from its cells alone. Without a mask the text after each key
  // is not known here, and the caller compares the final cells.
  if (!f.mask.empty()) {
    EXPECT_EQ(cells.substr(0, len), std::string(len, f.mask[0]))
        << "field " << Readable(cells);
  }
  const ScreenCells now = CellsOf(s), was = CellsOf(before);
  for (int i = 0; i < kScreenCells; ++i) {
    const bool in_field = i >= FieldStart(f) && i < FieldStart(f) + f.max_len;
    EXPECT_EQ(now[i].attr, was[i].attr) << "attribute, cell " << i;
    if (!in_field) {
      EXPECT_EQ(now[i].ch, was[i].ch) << "outside field, cell " << i;
    }
  }
  // A field that runs past column 80 is left out, because its cursor stays on column 80 while the
  // index goes on. With x 75 and 10 cells the last cell would be column 84.
  if (f.x + f.max_len - 1 <= kScreenColumns) {
    EXPECT_EQ(s.row, f.y);
    EXPECT_GE(s.column, f.x);
    EXPECT_LE(s.column - f.x, static_cast<int>(len));
    // This bound matters once the field is full: with 8 characters in 8 cells the check above
    // would still allow offset 8, one cell too far.
    EXPECT_LE(s.column - f.x, f.max_len - 1);
  }
}

struct Outcome {
  ShortString text;
  char exit_key;
};

// Runs one edit of `f` on `keys` on a painted screen; checks the invariants
// on the screen shown before every key and on the last one.
Outcome RunEdit(ScriptedTerminal& term, const Field& f,
                const std::string& keys) {
  StartTestConsole(term);
  PaintScreen();
  // A copy, not a reference, since the edit changes the console's screen. It must be taken after
  // the painting to serve as the state to compare with.
  const Screen before = TheConsole().screen;
  Queue(term, keys);
  char exit_key = '?';
  ShortString text = EditLine(f.x, f.y, f.initial, f.fill, f.mask, f.max_len,
                              f.cursor_start, f.accepted, f.insert, exit_key);
  // Holds only if the script's ending key is its last key; anything queued behind it would stay in
  // the terminal.
  EXPECT_TRUE(term.keys.empty()) << "keys left unread";
  for (std::size_t i = 0; i < term.shown.size(); ++i) {
    SCOPED_TRACE("before key " + std::to_string(i + 1));
    CheckInvariants(before, term.shown[i], f);
  }
  {
    // No key is read after the ending one, so its effect is missing from the recorded screens and
    // has to be checked on the console itself.
    SCOPED_TRACE("at exit");
    CheckInvariants(before, TheConsole().screen, f);
  }
  return {text, exit_key};
}

struct EditCase {
  const char* name;
  Field field;
  std::string keys;
  ShortString want_text;
  std::string want_field;  // the field's cells at exit
  int want_column;         // the cursor's column at exit (row 3)
  // 13 is Enter, which ends most rows; the rows ended by Esc give 27.
  char want_exit = 13;
};

// Start of every table field. The text may be longer than the field, since EditLine does the
// cutting.
Field Text(ShortString initial, int cursor_start = -1, bool insert = true) {
  Field f;
  f.initial = initial;
  f.cursor_start = cursor_start;
  f.insert = insert;
  return f;
}

// Like the helpers below it takes its field by value and returns the changed copy, so calls can be
// nested around Text.
Field With(Field f, int max_len) {
  f.max_len = max_len;
  return f;
}

// Sets the fill as well, so an empty mask with a fill of its own serves to test the fill alone.
Field Masked(Field f, ShortString mask, ShortString fill = "_") {
  f.mask = mask;
  f.fill = fill;
  return f;
}

Field Accepting(Field f, CharSet accepted) {
  f.accepted = accepted;
  return f;
}

// Runs whole scripts and looks at the end result, while RunEdit watches the screens in between.
TEST(EditLineTest, KeySequences) {
  // With code 0 accepted, the 0 that announces an extended key is entered as a character and its
  // scan code is dropped. Esc marks the edit as done before the accepted test, so it both ends the
  // edit and lands in the text.
  const CharSet all = CharRange(0, 255);
  // Expected columns follow from the cursor index. Overwriting "abcdefgh" from index 5 with
  // "uvwxyz" puts u, v and w on indexes 5 to 7; the cursor is then held at 7, so x, y and z
  // replace the same cell, giving "abcdeuvz" and column 12. Backspace on the last cell of a full
  // field removes the character under the cursor and stays on column 12; a second one finds no
  // character there, removes the one in front and moves to column 11.
  const EditCase cases[] = {
      // Entry: the starting text and where the cursor starts.
      {"empty start", Text(""), kEnter, "", "________", 5},
      {"long initial cut, cursor on its last", Text("abcdefghij"), kEnter,
       "abcdefgh", "abcdefgh", 12},
      {"long initial, insert ignored", Text("abcdefghij"), "x" + kEnter,
       "abcdefgh", "abcdefgh", 12},
      {"start -1 appends", Text("abc"), "xy" + kEnter, "abcxy", "abcxy___", 10},
      {"start 0 inserts in front", Text("abc", 0), "x" + kEnter, "xabc",
       "xabc____", 6},
      {"start inside", Text("abc", 1), "x" + kEnter, "axbc", "axbc____", 7},
      {"start beyond text appends", Text("abc", 6), "x" + kEnter, "abcx",
       "abcx____", 9},
      {"start beyond full field", Text("abcdefgh", 200), kEnter, "abcdefgh",
       "abcdefgh", 12},
      {"start below -1 taken as -1", Text("abc", -5), "x" + kEnter, "abcx",
       "abcx____", 9},
      {"start inside full field", Text("abcdefgh", 3), kEnter, "abcdefgh",
       "abcdefgh", 8},
      {"empty fill is a space", Masked(Text("ab"), "", ""), kEnter, "ab",
       "ab      ", 7},
      {"only first fill character", Masked(Text("ab"), "", "-="), kEnter, "ab",
       "ab------", 7},
      {"only first mask character", Masked(Text("ab"), "*#"), "cd" + kEnter,
       "abcd", "****____", 9},

      // Insert and overwrite.
      {"insert full field ignored", Text("abcdefgh", 2), "xy" + kEnter,
       "abcdefgh", "abcdefgh", 7},
      {"overwrite in text", Text("abcd", 1, false), "xy" + kEnter, "axyd",
       "axyd____", 8},
      {"overwrite runs on into append", Text("abc", 1, false), "wxyz" + kEnter,
       "awxyz", "awxyz___", 10},
      {"overwrite full field, last cell repeats", Text("abcdefgh", 5, false),
       "uvwxyz" + kEnter, "abcdeuvz", "abcdeuvz", 12},
      {"ins flips to overwrite", Text("abcd", 1), kIns + "x" + kEnter, "axcd",
       "axcd____", 7},
      {"ins flips back to insert", Text("abcd", 1, false),
       kIns + "x" + kIns + "y" + kIns + "z" + kEnter, "axyzcd", "axyzcd__", 9},
      {"insert fills field then stops", Text("abcdef", 0), "wxyz" + kEnter,
       "wxabcdef", "wxabcdef", 7},

      // Movement.
      {"home", Text("abc"), kHome + "x" + kEnter, "xabc", "xabc____", 6},
      {"end", Text("abc", 0), kEnd + "x" + kEnter, "abcx", "abcx____", 9},
      {"end in full field", Text("abcdefgh", 0), kEnd + kEnter, "abcdefgh",
       "abcdefgh", 12},
      {"left stops at 0", Text("ab", 1), kLeft + kLeft + kLeft + "x" + kEnter,
       "xab", "xab_____", 6},
      {"right stops at text end", Text("ab", 0),
       kRight + kRight + kRight + "x" + kEnter, "abx", "abx_____", 8},
      {"right stops at last cell", Text("abcdefgh", 5),
       kRight + kRight + kRight + kEnter, "abcdefgh", "abcdefgh", 12},
      {"letter G is not Home", Text("abc"), "G" + kEnter, "abcG", "abcG____",
       9},

      // Removing.
      {"del at cursor", Text("abc", 0), kDel + kEnter, "bc", "bc______", 5},
      {"del behind text", Text("abc"), kDel + kEnter, "abc", "abc_____", 8},
      {"backspace", Text("abc", 2), kBack + kEnter, "ac", "ac______", 6},
      {"backspace at end", Text("abc"), kBack + kBack + kEnter, "a", "a_______",
       6},
      {"backspace at 0", Text("abc", 0), kBack + kEnter, "abc", "abc_____", 5},
      {"backspace on last cell acts as del", Text("abcdefgh"), kBack + kEnter,
       "abcdefg", "abcdefg_", 12},
      {"then backspace removes in front", Text("abcdefgh"),
       kBack + kBack + kEnter, "abcdef", "abcdef__", 11},
      {"one cell: backspace does nothing", With(Text("a", 0), 1),
       kBack + kEnter, "a", "a", 5},
      {"one cell: del removes", With(Text("a", 0), 1), kDel + kEnter, "", "_",
       5},
      {"one cell: typing overwrites", With(Text("a", -1, false), 1),
       "xy" + kEnter, "y", "y", 5},
      {"ctrl-y clears", Text("abc", 1), kCtrlY + "z" + kEnter, "z", "z_______",
       6},
      {"ctrl-y on empty", Text(""), kCtrlY + kEnter, "", "________", 5},

      // Masked text.
      {"mask hides typing", Masked(Text(""), "*"), "secret" + kEnter, "secret",
       "******__", 11},
      {"mask through edits", Masked(Text("abcd", 2), "*"),
       kBack + kHome + kDel + "x" + kEnd + "yz" + kEnter, "xcdyz", "*****___",
       10},
      {"mask overwrite", Masked(Text("abcd", 1, false), "*"), "xy" + kEnter,
       "axyd", "****____", 8},
      {"mask clear", Masked(Text("abcd"), "*"), kCtrlY + kEnter, "", "________",
       5},

      // Accepted codes: the test is made on the first code alone.
      {"codes outside accepted ignored",
       Accepting(Text(""), CharRange(33, 255)), " a\x01" + kEnter, "a",
       "a_______", 6},
      {"accepted control codes entered", Accepting(Text(""), CharRange(1, 255)),
       kBack + kTab + kEnter + kCtrlY + kEsc, "\b\t\r\x19\x1b",
       "\b\t\r\x19\x1b___", 10, 27},
      {"0 accepted: extended keys are character 0", Accepting(Text("ab"), all),
       kHome + F(1) + kUp + kEsc, std::string("ab\0\0\0\x1b", 6),
       std::string("ab\0\0\0\x1b__", 8), 11, 27},
      {"extended keys outside the table do nothing", Text("ab", 1),
       Ext(scan::kShiftTab) + Ext(scan::kShiftF1) + Ext(scan::kAltF1 + 9) +
           Ext(scan::kCtrlLeft) + Ext(scan::kAltZ + 1) + Ext(scan::kF11) +
           Ext(scan::kHome + 0x80) + "x" + kEnter,
       "axb", "axb_____", 7},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new terminal for each row, so neither keys nor recorded screens carry over.
    ScriptedTerminal term;
    const Outcome out = RunEdit(term, c.field, c.keys);
    EXPECT_EQ(Readable(out.text), Readable(c.want_text));
    EXPECT_EQ(static_cast<int>(out.exit_key), c.want_exit);
    EXPECT_EQ(Readable(FieldCells(TheConsole().screen, c.field)),
              Readable(c.want_field));
    EXPECT_EQ(CursorColumn(), c.want_column);
    EXPECT_EQ(CursorRow(), 3);
  }
}

// The backspace turns "abc" into "ab" and the typing makes it "abxy", so a lost edit would show in
// the text. RunEdit cannot be used because it demands an empty key queue.
TEST(EditLineTest, EveryEndingKeyGivesBackTheEditedText) {
  struct Case {
    const char* name;
    std::string key;
    int code;
  };
  std::vector<Case> cases = {
      {"Enter", kEnter, keycode::kEnter}, {"Tab", kTab, keycode::kTab},
      {"Esc", kEsc, keycode::kEsc},       {"Up", kUp, scan::kUp},
      {"PgUp", kPgUp, scan::kPgUp},       {"Down", kDown, scan::kDown},
      {"PgDn", kPgDn, scan::kPgDn}};
  for (int n = 1; n <= 10; ++n) cases.push_back({"F", F(n), scan::kF1 + n - 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code));
    ScriptedTerminal term;
    // The edit must stop at the ending key: the key after it stays unread.
    Queue(term, kBack + "xy" + c.key + "z");
    StartTestConsole(term);
    char exit_key = '?';
    ShortString text = EditLine(5, 3, "abc", "_", "", 8, -1, CharRange(32, 126),
                                true, exit_key);
    EXPECT_EQ(text, "abxy");
    EXPECT_EQ(static_cast<int>(exit_key), c.code);
    EXPECT_EQ(term.keys.size(), 1u);
  }
}

// Scribbles over the field's cells as each key is read, so the screen shown
// before the next key holds exactly what the editor wrote for the last one.
struct ScribbleTerminal : ScriptedTerminal {
  Field field;
  Key ReadKey() override {
    // The key is taken first and the cells are covered afterwards. The other way round, the writes
    // for the previous key would be gone before they were shown.
    Key key = ScriptedTerminal::ReadKey();
    PutScreenChars(field.x, field.y, std::string(field.max_len, '#'));
    return key;
  }
};

TEST(EditLineTest, WritesOfEachKey) {
  struct Case {
    const char* name;
    Field field;
    std::string key;
    std::string want_cells;  // '#' where nothing was written
    int want_column;
  };
  // A masked row shows which cell had to change, not where the character went: inserting into
  // "abc" at index 1 writes one mask character at index 3, the cell the text grew into. Masked
  // backspace at index 2 of "abcd" leaves three characters and writes mask and fill at indexes 2
  // and 3.
  const Case cases[] = {
      {"append", Text("abc"), "x", "###x####", 9},
      {"insert writes from cursor on", Text("abc", 1), "x", "#xbc####", 7},
      {"overwrite writes from cursor on", Text("abcd", 1, false), "x",
       "#xcd####", 7},
      {"overwrite in full field writes one", Text("abcdefgh", 2, false), "x",
       "##x#####", 8},
      {"full field in insert writes nothing", Text("abcdefgh", 2), "x",
       "########", 7},
      {"masked append", Masked(Text("abc"), "*"), "x", "###*####", 9},
      {"masked insert writes the new last cell", Masked(Text("abc", 1), "*"),
       "x", "###*####", 7},
      {"masked overwrite writes the last cell",
       Masked(Text("abcd", 1, false), "*"), "x", "###*####", 7},
      {"masked overwrite, full field", Masked(Text("abcdefgh", 2, false), "*"),
       "x", "##*#####", 8},
      {"ctrl-y writes one fill per character", Text("abc", 1), kCtrlY,
       "___#####", 5},
      {"ctrl-y on empty writes one fill", Text(""), kCtrlY, "_#######", 5},
      {"backspace redraws from cursor plus a fill", Text("abcd", 2), kBack,
       "#cd_####", 6},
      {"del redraws from cursor plus a fill", Text("abcd", 0), kDel, "bcd_####",
       5},
      {"del of the last character", Text("abcd", 3), kDel, "###_####", 8},
      {"backspace on last cell of full field", Text("abcdefgh"), kBack,
       "#######_", 12},
      {"masked backspace, cursor after it not at 0",
       Masked(Text("abcd", 2), "*"), kBack, "##*_####", 6},
      {"masked backspace to 0", Masked(Text("abcd", 1), "*"), kBack, "###_####",
       5},
      {"masked del at 0", Masked(Text("abcd", 0), "*"), kDel, "###_####", 5},
      {"masked del inside", Masked(Text("abcd", 1), "*"), kDel, "##*_####", 6},
      {"moves write nothing", Text("abcd", 2), kHome + kEnd + kLeft + kRight,
       "########", 9},
      {"backspace at 0 writes nothing", Text("abcd", 0), kBack, "########", 5},
      {"del behind text writes nothing", Text("abcd"), kDel, "########", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScribbleTerminal term;
    // ReadKey scribbles over this field, so it must be set before the edit reads its first key.
    term.field = c.field;
    Queue(term, c.key + kEnter);
    StartTestConsole(term);
    char exit_key = '?';
    EditLine(c.field.x, c.field.y, c.field.initial, c.field.fill, c.field.mask,
             c.field.max_len, c.field.cursor_start, c.field.accepted,
             c.field.insert, exit_key);
    // One screen comes before the key under test and one before Enter. With fewer, the last screen
    // would be the entry drawing, or there would be none and back() would be undefined.
    ASSERT_GE(term.shown.size(), 2u);
    // The screen before Enter is the one to look at: reading Enter scribbles over the console's
    // cells once more.
    const Screen& after_key = term.shown.back();
    EXPECT_EQ(FieldCells(after_key, c.field), c.want_cells);
    EXPECT_EQ(after_key.column, c.want_column);
  }
}

TEST(EditLineTest, EntryDrawsFillThenText) {
  struct Case {
    Field field;
    std::string want_cells;
  } cases[] = {
      {Text(""), "________"},
      {Text("abc"), "abc_____"},
      {Masked(Text("abc"), "*"), "***_____"},
      {Masked(Text("abcdefghij"), "*"), "********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.initial);
    ScriptedTerminal term;
    RunEdit(term, c.field, kEnter);
    // Enter is the only key, so the single recorded screen is the one drawn on entry.
    ASSERT_EQ(term.shown.size(), 1u);
    EXPECT_EQ(FieldCells(term.shown[0], c.field), c.want_cells);
  }
}

// Columns 75 to 80 of row 2 hold the first six cells and columns 1 to 4 of row 3 the other four.
// CheckInvariants skips the cursor for such a field, so its columns are listed here.
TEST(EditLineTest, FieldRunningPastColumn80) {
  Field f;
  f.x = 75;
  f.y = 2;
  f.max_len = 10;
  ScriptedTerminal term;
  const Outcome out = RunEdit(term, f, "abcdefgh" + kHome + "X" + kEnter);
  EXPECT_EQ(out.text, "Xabcdefgh");
  EXPECT_EQ(RowText(2).substr(74), "Xabcde");
  EXPECT_EQ(RowText(3).substr(0, 4), "fgh_");
  EXPECT_EQ(RowText(3).substr(4), std::string(76, '.'));
  // The cursor follows the cells of row 2 only: the 6th key puts it on
  // column 80, and the keys that would move it past the row leave it there.
  ASSERT_EQ(term.shown.size(), 11u);
  const int want_columns[] = {75, 76, 77, 78, 79, 80, 80, 80, 80, 75, 76};
  for (std::size_t i = 0; i < term.shown.size(); ++i) {
    EXPECT_EQ(term.shown[i].column, want_columns[i]) << "before key " << i + 1;
    EXPECT_EQ(term.shown[i].row, 2) << "before key " << i + 1;
  }
}

// The editor chooses the shape at the top of its loop, before each key, so a switch by Ins is
// visible on the next recorded screen.
TEST(EditLineTest, CursorShapeBeforeEachKey) {
  struct Case {
    const char* name;
    bool insert;
    std::string keys;
    std::vector<int> want_starts;  // cursor start line before each key
  } cases[] = {
      {"insert sets the underline", true, "a" + kEnter, {6, 6}},
      {"overwrite keeps the shape", false, "a" + kEnter, {0, 0}},
      {"ins to insert mode", false, kIns + kEnter, {0, 6}},
      {"ins back to overwrite keeps it", true, kIns + kIns + kEnter, {6, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTerminal term;
    Queue(term, c.keys);
    StartTestConsole(term);
    // A shape unlike the underline's 6 to 7, so that a shape left alone can be told from one that
    // was set.
    SetCursorShape(0, 1);
    char exit_key = '?';
    EditLine(5, 3, "", "_", "", 8, -1, CharRange(32, 126), c.insert, exit_key);
    std::vector<int> starts;
    for (const Screen& s : term.shown) starts.push_back(s.cursor_start);
    EXPECT_EQ(starts, c.want_starts);
    // Start and end lines must change together: 6 goes with 7, and the preset 0 with 1.
    for (const Screen& s : term.shown) {
      EXPECT_EQ(s.cursor_end, s.cursor_start == 6 ? 7 : 1);
    }
    // Leaving always sets the underline.
    EXPECT_EQ(TheConsole().screen.cursor_start, 6);
    EXPECT_EQ(TheConsole().screen.cursor_end, 7);
  }
}

TEST(EditLineTest, FastWriteRunsOnAndLeavesAttributesAndCursor) {
  ScriptedTerminal term;
  StartTestConsole(term);
  PaintScreen();
  // Parks the cursor away from the cells written below, so that a write which moved it would show.
  MoveCursor(10, 10);
  const Screen before = TheConsole().screen;
  // Two characters fit into columns 79 and 80 of row 1; the other two go to columns 1 and 2 of row
  // 2, and the dot after them shows that the write stopped there.
  FastWrite(79, 1, "abcd");
  FastWrite(1, 5, "");
  const Screen& s = TheConsole().screen;
  EXPECT_EQ(RowText(1).substr(78), "ab");
  EXPECT_EQ(RowText(2).substr(0, 3), "cd.");
  EXPECT_EQ(RowText(5), RowText(before, 5));
  for (int row = 1; row <= 2; ++row)
    EXPECT_EQ(RowAttrs(s, row), RowAttrs(before, row));
  EXPECT_EQ(s.column, 10);
  EXPECT_EQ(s.row, 10);
}

TEST(EditLineTest, CharRange) {
  const CharSet set = CharRange(33, 255);
  EXPECT_FALSE(set.test(32));
  EXPECT_TRUE(set.test(33));
  EXPECT_TRUE(set.test(255));
  // Both ends count: 255 - 33 + 1 = 223.
  EXPECT_EQ(set.count(), 223u);
  EXPECT_EQ(CharRange(0, 255).count(), 256u);
  EXPECT_EQ(CharRange(5, 4).count(), 0u);
}

}  // namespace
