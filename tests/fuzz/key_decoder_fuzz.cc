// Arbitrary terminal bytes into the key decoder: it reads them all, one key
// at a time, never past the end, and every byte it takes moves it on.
#include <cstddef>
#include <cstdint>

#include "term/key_decoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Bytes : ByteSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool can_unread = false;
  int Next(int) override {
    if (pos >= size) {
      can_unread = false;
      return -1;
    }
    can_unread = true;
    return data[pos++];
  }
  void Unread() override {
    Require(can_unread, "Unread without a byte to give back");
    can_unread = false;
    --pos;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks what the terminal is like.
  KeyForms forms;
  const std::uint8_t how = data[0];
  forms.charset = static_cast<KeyCharset>(how % 3);
  forms.del_is_delete = how & 4;
  forms.meta_bytes = how & 32;
  if (how & 8) AddBbsKeys(forms);
  if (how & 16) {
    AddKeySequence(forms, "\x1b[17;5~", Key{0, 64});
    AddKeySequence(forms, "\x1bOw", Key{0, 71});
  }
  for (int i = 0; i < 128; ++i)
    forms.high[i] = static_cast<std::uint8_t>(i * 7);
  Bytes in;
  in.data = data + 1;
  in.size = size - 1;
  while (in.pos < in.size) {
    const std::size_t before = in.pos;
    DecodeKey(in, forms);
    Require(in.pos > before, "a key read took no byte");
    Require(in.pos <= in.size, "read past the end");
  }
  Require(!DecodeKey(in, forms).has_value(), "a key out of no bytes");
  return 0;
}
