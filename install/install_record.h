#ifndef KESTO_INSTALL_INSTALL_RECORD_H_
#define KESTO_INSTALL_INSTALL_RECORD_H_

#include "dos/dos_files.h"
#include "runtime/short_string.h"

/// The install record KESTO.CFG: one 768-byte record of three fields, each
/// a length byte and room for 255 characters.
struct ConfigRecord {
  ShortString LordDir;
  ShortString ModuleDir;
  ShortString InstallDate;
};

/// The record's bytes; the bytes behind each field's characters are zero.
/// Every field must hold at most 255 characters.
Record EncodeConfig(const ConfigRecord& config);
/// The fields of a record's bytes.
ConfigRecord DecodeConfig(const Record& record);

/// The date as month (no leading zero) / day (two digits) / year.
ShortString DateText(int year, int month, int day);

/// Today's date as DateText.
ShortString TodayString();

/// How LoadConfig found "kesto.cfg" in the current directory.
enum class RecordLoad {
  kLoaded,     ///< LordDir is the LORD folder it names
  kNotOpened,  ///< it does not open for reading and writing
  /// It has more than one hard link: under its name may stand another's
  /// file, so it is not read.
  kHardLinked,
  /// It names its LORD folder otherwise than an install writes it: with a
  /// drive letter and DOS names (IsAbsoluteDosFolder). An empty field is
  /// taken: it names the current folder.
  kNoDosFolder,
};

/// Sets LordDir from "kesto.cfg" in the current directory when that file
/// opens for reading and writing and is a record as an install writes it;
/// otherwise leaves it, silently. A file too short for one record ends the
/// program with run-time error 100. `links` (if given) gets the file's
/// number of hard links when it opened.
RecordLoad LoadConfig(unsigned long* links = nullptr);

/// Writes `config` as the one record of `file_name`: through a temporary file
/// beside it, synced and put in place in one step, so that a failure leaves the
/// old record or none, never a short one; an existing record keeps its
/// permission bits. A field longer than 255 characters is never cut: it ends
/// the program with run-time error 201 before anything is written.
void SaveConfig(const ShortString& file_name, const ConfigRecord& config);

/// The temporary name a record is written under, beside the record.
inline constexpr char kRecordTemporary[] = "KESTO.\xC4\xC4\xC4";

/// True when `file_name` opens as a text file for reading; it is closed
/// again at once.
bool CanOpenText(const ShortString& file_name);

/// 0 when `file_name` opens as a text file for reading (it is closed again
/// at once), else the DOS code of why it did not.
int TextOpenCode(const ShortString& file_name);

#endif  // KESTO_INSTALL_INSTALL_RECORD_H_
