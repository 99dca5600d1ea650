#ifndef KESTO_TESTS_SUPPORT_DOS_TEST_FILES_H_
#define KESTO_TESTS_SUPPORT_DOS_TEST_FILES_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "dos/dos_files.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/temp_dir.h"

// What the tests of the DOS file layer share: a tree of files in a fresh
// folder, and files made, written and rewritten through the layer's own
// calls (the program makes a file only through a temporary file put in
// place, whole_writes.h, never in place). I/O checking as dos_files.h: a
// failure leaves its code, a success the code pending before.

/// Files named without a folder lie in the temporary folder, the current
/// directory of every test on it, on drive C: (the host's root). I/O
/// checking is off.
struct DosTreeTest : FreshStartTest {
  void SetUp() override;
  /// The host path of `name` in the folder.
  std::string Host(const std::string& name) const;
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  std::filesystem::perms Perms(const std::string& name) const;

  TempDir tmp;
  ScopedCurrentDir current{tmp.path};
};

/// Makes `name` an empty file as WriteWholeFile writes one (a file there is
/// replaced, keeping its owner and bits; a new one gets the bits of every
/// new file), then opens it for writing text (OpenAppend). What `f` had
/// open is closed first.
void CreateText(DosFile& f, std::string_view name,
                Where where = Where::current());

/// The same, opened as a record file (OpenRecords).
void CreateRecords(DosFile& f, std::string_view name,
                   Where where = Where::current());

/// Writes one whole record to a record file; a short write gives 101.
void WriteRecord(DosFile& f, const Record& r, Where where = Where::current());

/// Rewrites `target` with the one line `line` through the temporary file
/// "3RDPARTY." and three bytes C4h beside it; the code of the first step
/// that failed.
int Rewrite(const std::string& target, const std::string& line);

/// The state of a victim file, to compare before and after.
struct Victim {
  std::string kind;
  std::string bytes;
  mode_t mode;
  uid_t uid;
  dev_t rdev;
  bool operator==(const Victim&) const = default;
};

/// The victim at host path `path` as it is now.
Victim Look(const std::string& path);

#endif  // KESTO_TESTS_SUPPORT_DOS_TEST_FILES_H_
