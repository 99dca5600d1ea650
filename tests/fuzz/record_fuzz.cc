// Arbitrary files as the install record: LoadConfig takes the first field of
// a whole record when it names a DOS folder as the install writes it, and
// nothing else, ends with run-time error 100 on a short one, and decoding
// and encoding a record agree on every significant byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dos/dos_names.h"
#include "dos/dos_path_check.h"
#include "install/globals.h"
#include "install/install_record.h"
#include "runtime/io_error.h"
#include "runtime/program_end.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void WriteWhole(const std::string& path, const std::uint8_t* data,
                std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Require(f != nullptr, "the scratch record could not be written");
  Require(std::fwrite(data, 1, size, f) == size, "short write of the record");
  std::fclose(f);
}

void Start() {
  static bool started = [] {
    Require(::chdir(ScratchFolder().c_str()) == 0, "chdir to the scratch");
    std::string message;
    Require(StartDosNames(&message), "the DOS names did not start");
    return true;
  }();
  (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Start();
  ResetIoState();
  WriteWhole(ScratchFolder() + "/kesto.cfg", data, size);
  LordDir = "C:\\BEFORE";
  try {
    const RecordLoad load = LoadConfig();
    Require(size >= kRecordSize, "a short record was taken");
    const std::string first(reinterpret_cast<const char*>(data) + 1, data[0]);
    const bool taken = first.empty() || IsAbsoluteDosFolder(first);
    Require(load == (taken ? RecordLoad::kLoaded : RecordLoad::kNoDosFolder),
            "a record taken or refused by another rule");
    Require(LordDir == (taken ? first : std::string("C:\\BEFORE")),
            "LordDir is neither the record's first field nor as it was");
  } catch (const ProgramEnd& end) {
    Require(size < kRecordSize, "a whole record ended the program");
    Require(end.exit_code == kDiskReadError, "not run-time error 100");
    Require(LordDir == "C:\\BEFORE", "LordDir changed by a short record");
  }
  Require(IoError() == 0, "a code left pending");

  Record record{};
  std::copy(data, data + std::min(size, kRecordSize), record.begin());
  const ConfigRecord config = DecodeConfig(record);
  const Record again = EncodeConfig(config);
  for (std::size_t field = 0; field < 3; ++field) {
    const std::size_t at = field * 256;
    for (std::size_t i = 0; i <= record[at]; ++i)
      Require(again[at + i] == record[at + i], "a significant byte changed");
  }
  Require(DecodeConfig(again).LordDir == config.LordDir, "decode(encode)");
  return 0;
}
