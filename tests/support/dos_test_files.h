#ifndef KESTO_TESTS_SUPPORT_DOS_TEST_FILES_H_
#define KESTO_TESTS_SUPPORT_DOS_TEST_FILES_H_

#include <string_view>

#include "dos/dos_files.h"

// Files the DOS file layer's tests make and write, through the layer's own
// calls: the program makes a file only through a temporary file put in
// place (whole_writes.h), never in place. I/O checking as dos_files.h: a
// failure leaves its code, a success the code pending before.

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

#endif  // KESTO_TESTS_SUPPORT_DOS_TEST_FILES_H_
