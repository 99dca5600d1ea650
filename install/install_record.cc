#include "install/install_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "dos/dos_path_check.h"
#include "dos/host_fs.h"
#include "dos/whole_writes.h"
#include "install/globals.h"
#include "runtime/io_error.h"
#include "runtime/program_end.h"

namespace {

constexpr std::size_t kFieldSize = 256;
constexpr int kRangeCheckError = 201;

void PutField(Record& record, std::size_t offset, const ShortString& value) {
  record[offset] = static_cast<std::uint8_t>(value.size());
  std::copy(value.begin(), value.end(), record.begin() + offset + 1);
}

ShortString GetField(const Record& record, std::size_t offset) {
  auto begin = record.begin() + offset + 1;
  return ShortString(begin, begin + record[offset]);
}

}  // namespace

Record EncodeConfig(const ConfigRecord& config) {
  Record record{};
  PutField(record, 0, config.LordDir);
  PutField(record, kFieldSize, config.ModuleDir);
  PutField(record, 2 * kFieldSize, config.InstallDate);
  return record;
}

ConfigRecord DecodeConfig(const Record& record) {
  return ConfigRecord{GetField(record, 0), GetField(record, kFieldSize),
                      GetField(record, 2 * kFieldSize)};
}

ShortString TodayString() {
  int year, month, day;
  Today(year, month, day);
  return DateText(year, month, day);
}

ShortString DateText(int year, int month, int day) {
  std::string day_text = std::to_string(day);
  if (day < 10) day_text = "0" + day_text;
  return std::to_string(month) + "/" + day_text + "/" + std::to_string(year);
}

RecordLoad LoadConfig(unsigned long* links) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRecords(f, "kesto.cfg");
  }
  if (TakeIoError() != 0) return RecordLoad::kNotOpened;
  // The module's folder is the BBS account's to write: the record may be a
  // hard link to a file only root may read, or name a folder no install
  // wrote, such as a host path off every drive.
  struct stat st;
  const unsigned long count =
      TheHostFs().Fstat(f.fd(), &st) == 0 ? st.st_nlink : 1;
  if (links) *links = count;
  if (count > 1) {
    CloseFile(f);
    return RecordLoad::kHardLinked;
  }
  Record record;
  ReadRecord(f, record);
  CloseFile(f);
  const ShortString lord_dir = DecodeConfig(record).LordDir;
  // An empty field (a first byte of 0) names the current folder, as it
  // always has: nothing outside the module's own folder.
  if (!lord_dir.empty() && !IsAbsoluteDosFolder(lord_dir))
    return RecordLoad::kNoDosFolder;
  LordDir = lord_dir;
  return RecordLoad::kLoaded;
}

void SaveConfig(const ShortString& file_name, const ConfigRecord& config) {
  for (const ShortString* field :
       {&config.LordDir, &config.ModuleDir, &config.InstallDate}) {
    if (field->size() > kShortStringMax) RuntimeError(kRangeCheckError);
  }
  const Record record = EncodeConfig(config);
  WriteWholeFile(file_name, NameBeside(file_name, kRecordTemporary),
                 std::string_view(reinterpret_cast<const char*>(record.data()),
                                  record.size()));
}

int TextOpenCode(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, file_name);
  }
  if (int code = TakeIoError(); code != 0) return code;
  CloseFile(f);
  return 0;
}

bool CanOpenText(const ShortString& file_name) {
  return TextOpenCode(file_name) == 0;
}
