#include "editor/edit_line.h"

#include <string>

#include "output/text_layout.h"
#include "term/console.h"
#include "term/keys.h"

CharSet CharRange(int first, int last) {
  CharSet set;
  for (int code = first < 0 ? 0 : first; code <= last && code <= 255; ++code)
    set.set(static_cast<std::size_t>(code));
  return set;
}

void FastWrite(int x, int y, const ShortString& s) { PutScreenChars(x, y, s); }

void NormalCursor() { SetCursorShape(6, 7); }

void OverwriteCursor() {}

namespace {

// One edit: the field's place and the editor's own copies of its inputs.
struct Field {
  int x;
  int y;
  int max_len;
  ShortString text;
  ShortString fill;  // always one character
  ShortString mask;  // empty, or one character
  int p;             // cursor index, 0-based
  bool insert;
  bool done = false;
  char* exit_key;
};

int Length(const Field& f) { return static_cast<int>(f.text.size()); }

void PlaceCursor(const Field& f) { MoveCursor(f.x + f.p, f.y); }

void EndEdit(Field& f, int code) {
  *f.exit_key = static_cast<char>(code);
  f.done = true;
}

// What a character shows as in its cell.
ShortString Shown(const Field& f, char k) {
  return f.mask.empty() ? ShortString(1, k) : f.mask;
}

void EnterChar(Field& f, char k) {
  const int len = Length(f);
  if (f.p == len && len < f.max_len) {
    f.text.push_back(k);
    FastWrite(f.x + f.p, f.y, Shown(f, k));
    ++f.p;
  } else if (len < f.max_len) {
    if (f.insert) {
      f.text.insert(f.text.begin() + f.p, k);
    } else {
      f.text[f.p] = k;
    }
    // Only the tail from the cursor can have changed; behind a mask only
    // the one cell the text may have grown into.
    if (f.mask.empty()) {
      FastWrite(f.x + f.p, f.y, f.text.substr(f.p));
    } else {
      FastWrite(f.x + Length(f) - 1, f.y, f.mask);
    }
    ++f.p;
  } else if (!f.insert) {
    f.text[f.p] = k;
    FastWrite(f.x + f.p, f.y, Shown(f, k));
    ++f.p;
  }
  if (f.p > f.max_len - 1) f.p = f.max_len - 1;
  PlaceCursor(f);
}

void ClearField(Field& f) {
  FastWrite(f.x, f.y, RepeatChar(f.fill, static_cast<std::uint8_t>(Length(f))));
  f.text.clear();
  f.p = 0;
  PlaceCursor(f);
}

// The text has lost one character: its cells from the cursor on move left
// and the cell it gave up shows fill again.
void RedrawAfterRemoval(const Field& f) {
  const int len = Length(f);
  if (f.mask.empty()) {
    FastWrite(f.x + f.p, f.y, f.text.substr(f.p) + f.fill);
  } else if (f.p > 0) {
    FastWrite(f.x + len - 1, f.y, f.mask + f.fill);
  } else {
    FastWrite(f.x + len, f.y, f.fill);
  }
}

void DeleteChar(Field& f) {
  if (f.p >= Length(f)) return;
  f.text.erase(static_cast<std::size_t>(f.p), 1);
  RedrawAfterRemoval(f);
}

// Returns the extended key the backspace stands for: Del on the field's
// last cell when a character stands there, else none.
int Backspace(Field& f) {
  if (f.p == 0) return 0;
  if (f.p + 1 == f.max_len && f.p < Length(f)) return scan::kDel;
  f.text.erase(static_cast<std::size_t>(f.p - 1), 1);
  --f.p;
  PlaceCursor(f);
  RedrawAfterRemoval(f);
  return 0;
}

void ExtendedKey(Field& f, int e) {
  const int len = Length(f);
  switch (e) {
    case scan::kHome:
      f.p = 0;
      PlaceCursor(f);
      break;
    case scan::kLeft:
      if (f.p > 0) {
        --f.p;
        PlaceCursor(f);
      }
      break;
    case scan::kRight:
      if (f.p < len && f.p + 1 < f.max_len) {
        ++f.p;
        PlaceCursor(f);
      }
      break;
    case scan::kEnd:
      f.p = len >= f.max_len ? f.max_len - 1 : len;
      PlaceCursor(f);
      break;
    case scan::kIns:
      f.insert = !f.insert;
      break;
    case scan::kDel:
      DeleteChar(f);
      break;
    case scan::kUp:
    case scan::kPgUp:
    case scan::kDown:
    case scan::kPgDn:
      EndEdit(f, e);
      break;
    default:
      if (e >= scan::kF1 && e <= scan::kF10) EndEdit(f, e);
      break;
  }
}

int StartIndex(int cursor_start, int len, int max_len) {
  int p = cursor_start;
  // Any negative start is taken as "behind the text", so no index before
  // the field can arise.
  if (p > len || p < 0) p = len;
  if (p >= max_len) p = max_len - 1;
  return p;
}

}  // namespace

ShortString EditLine(std::uint8_t x, std::uint8_t y, ShortString initial,
                     const ShortString& fill, const ShortString& mask,
                     std::int16_t max_len, std::int16_t cursor_start,
                     CharSet accepted, bool insert_mode, char& exit_key) {
  Field f{.x = x,
          .y = y,
          .max_len = max_len,
          .text = {},
          .fill = fill.empty() ? ShortString(" ") : fill.substr(0, 1),
          .mask = mask.substr(0, 1),
          .p = 0,
          .insert = insert_mode,
          .exit_key = &exit_key};
  if (static_cast<int>(initial.size()) > f.max_len)
    initial = LeftPart(initial, static_cast<std::uint8_t>(f.max_len));
  f.text = initial;
  const int start = StartIndex(cursor_start, Length(f), f.max_len);

  FastWrite(f.x, f.y, RepeatChar(f.fill, static_cast<std::uint8_t>(f.max_len)));
  if (!f.text.empty()) {
    FastWrite(f.x, f.y,
              f.mask.empty()
                  ? f.text
                  : RepeatChar(f.mask, static_cast<std::uint8_t>(Length(f))));
  }
  f.p = start;
  PlaceCursor(f);

  while (!f.done) {
    if (f.insert) {
      NormalCursor();
    } else {
      OverwriteCursor();
    }
    const int k = GetKey();
    int e = k == 0 ? GetKey() : 0;
    if (k == keycode::kEsc) EndEdit(f, keycode::kEsc);
    if (accepted.test(static_cast<std::size_t>(k))) {
      EnterChar(f, static_cast<char>(k));
      continue;
    }
    switch (k) {
      case keycode::kCtrlY:
        ClearField(f);
        break;
      case keycode::kBackspace:
        e = Backspace(f);
        break;
      case keycode::kTab:
        EndEdit(f, keycode::kTab);
        break;
      case keycode::kEnter:
        EndEdit(f, keycode::kEnter);
        break;
      default:
        break;
    }
    ExtendedKey(f, e);
  }
  NormalCursor();
  return f.text;
}
