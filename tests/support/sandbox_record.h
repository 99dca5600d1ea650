#ifndef KESTO_TESTS_SUPPORT_SANDBOX_RECORD_H_
#define KESTO_TESTS_SUPPORT_SANDBOX_RECORD_H_

#include <string>

#include "install/install_record.h"

/// KESTO.CFG byte for byte as an install on `date` from the sandbox's module
/// folder C:\DOORS\KESTO into C:\LORD writes it (see lord_sandbox.h).
inline std::string SandboxRecordBytes(const std::string& date = "1/02/2026") {
  Record r = EncodeConfig({"C:\\LORD\\", "C:\\DOORS\\KESTO\\", date});
  return std::string(r.begin(), r.end());
}

#endif  // KESTO_TESTS_SUPPORT_SANDBOX_RECORD_H_
