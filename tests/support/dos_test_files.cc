/*
 * Makes and rewrites test files through the DOS file layer, where a failure shows as an I/O code
 * that TakeIoError fetches. CreateText and CreateRecords share Create and differ only in how the
 * finished file is opened. The fixture's helpers and Look use host paths instead, so they see the
 * result independently of DOS names.
 */
#include "tests/support/dos_test_files.h"

#include <gtest/gtest.h>

#include <iterator>

#include "dos/dos_names.h"
#include "dos/host_fs.h"
#include "dos/whole_writes.h"
#include "runtime/io_error.h"

namespace fs = std::filesystem;

void DosTreeTest::SetUp() {
  std::string message;
  ASSERT_TRUE(StartDosNames(&message)) << message;
  SetIoChecking(false);
}

std::string DosTreeTest::Host(const std::string& name) const {
  return tmp.path + "/" + name;
}

void DosTreeTest::Write(const std::string& name,
                        const std::string& bytes) const {
  WriteFileBytes(Host(name), bytes);
}

std::string DosTreeTest::Read(const std::string& name) const {
  return ReadFileBytes(Host(name));
}

fs::perms DosTreeTest::Perms(const std::string& name) const {
  return fs::status(Host(name)).permissions();
}

namespace {

// The temporary file a file is made through, beside it.
constexpr char kMaking[] = "MAKING.TMP";

// Makes `name` empty and opens it with `open`.
void Create(DosFile& f, std::string_view name,
            void (*open)(DosFile&, std::string_view, Where), Where where) {
  CheckIo(where);
  // Set aside so that the codes taken below come from this call's own steps.
  const int pending = TakeIoError();
  int code = 0;
  {
    IoCheckingOff unchecked;
    if (f.mode() != DosFile::Mode::kClosed) CloseFile(f);
    // Drops the code of closing the old file, which must not count against making the new one.
    TakeIoError();
    WriteWholeFile(name, NameBeside(name, kMaking), "");
    code = TakeIoError();
    if (code == 0) {
      open(f, name, where);
      code = TakeIoError();
    }
  }
  // A failure here wins over the older code: with 5 pending, success raises 5 again, while a
  // failure with 101 raises 101. This runs after the unchecked block, under the caller's own
  // checking.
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

int Rewrite(const std::string& target, const std::string& line) {
  DosFile in, out;
  // Declared after `out`, so it is destroyed first, on the early returns too, while `out` still
  // exists.
  TemporaryGuard guard(out);
  OpenRead(in, target);
  if (int code = TakeIoError()) return code;
  CreateTemporary(out, "3RDPARTY.\xC4\xC4\xC4", in);
  if (int code = TakeIoError()) return code;
  WriteLine(out, line);
  ReplaceFile(out, in);
  return TakeIoError();
}

Victim Look(const std::string& path) {
  // lstat does not follow links, so a symbolic link is looked at itself and comes out as "other".
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  Victim v{S_ISREG(st.st_mode)   ? "file"
           : S_ISDIR(st.st_mode) ? "folder"
           : S_ISCHR(st.st_mode) ? "device"
                                 : "other",
           "", st.st_mode, st.st_uid, st.st_rdev};
  if (S_ISREG(st.st_mode)) v.bytes = ReadFileBytes(path);
  // A folder's bytes are its number of entries, so three entries give "3"; devices and other kinds
  // keep an empty string.
  if (S_ISDIR(st.st_mode))
    v.bytes = std::to_string(
        std::distance(fs::directory_iterator(path), fs::directory_iterator()));
  return v;
}
