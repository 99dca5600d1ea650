#include "tests/support/dos_test_files.h"

#include "dos/host_fs.h"
#include "dos/whole_writes.h"
#include "runtime/io_error.h"

namespace {

// The temporary file a file is made through, beside it.
constexpr char kMaking[] = "MAKING.TMP";

// Makes `name` empty and opens it with `open`.
void Create(DosFile& f, std::string_view name,
            void (*open)(DosFile&, std::string_view, Where), Where where) {
  CheckIo(where);
  const int pending = TakeIoError();
  int code = 0;
  {
    IoCheckingOff unchecked;
    if (f.mode() != DosFile::Mode::kClosed) CloseFile(f);
    TakeIoError();
    WriteWholeFile(name, NameBeside(name, kMaking), "");
    code = TakeIoError();
    if (code == 0) {
      open(f, name, where);
      code = TakeIoError();
    }
  }
  if (code == 0) code = pending;
  if (code != 0) FailIo(code, where);
}

}  // namespace

void CreateText(DosFile& f, std::string_view name, Where where) {
  Create(
      f, name,
      [](DosFile& g, std::string_view n, Where w) { OpenAppend(g, n, w); },
      where);
}

void CreateRecords(DosFile& f, std::string_view name, Where where) {
  Create(
      f, name,
      [](DosFile& g, std::string_view n, Where w) { OpenRecords(g, n, w); },
      where);
}

void WriteRecord(DosFile& f, const Record& r, Where where) {
  CheckIo(where);
  const int code =
      f.mode() != DosFile::Mode::kRecords
          ? kFileNotOpen
          : WriteAll(f.fd(), reinterpret_cast<const char*>(r.data()), r.size());
  if (code != 0) FailIo(code, where);
}
