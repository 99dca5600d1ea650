#ifndef KESTO_SHELL_CHECK_REPORT_H_
#define KESTO_SHELL_CHECK_REPORT_H_

#include <string>
#include <vector>

#include "install/check.h"

// The findings of --check as the sysop reads them and as scripts read them.

/// One line a finding, "error: ...", its severity in colour when `colour`.
/// Control characters (from host names) show as "?".
std::string FindingsText(const std::vector<Finding>& findings, bool colour);

/// {"findings":[{"code":...,"severity":...,"message":...},...]} and a line
/// end; bytes that are no UTF-8 become U+FFFD.
std::string FindingsJson(const std::vector<Finding>& findings);

#endif  // KESTO_SHELL_CHECK_REPORT_H_
