#ifndef KESTO_SHELL_CHECK_REPORT_H_
#define KESTO_SHELL_CHECK_REPORT_H_

#include <string>
#include <vector>

#include "install/check.h"

// The findings of --check as the sysop reads them and as scripts read them.

/// One line a finding, "error: ...", its severity in colour when `colour`,
/// and under a finding that a command mends, "  run: COMMAND". Control
/// characters (from host names) show as "?".
std::string FindingsText(const std::vector<Finding>& findings, bool colour);

/// {"findings":[{"code":...,"severity":...,"message":...},...]} and a line
/// end, a finding's "command" and "exit" too where it has them; bytes that
/// are no UTF-8 become U+FFFD.
std::string FindingsJson(const std::vector<Finding>& findings);

/// True when standard output is a terminal whose description (terminfo, or
/// the built-in one of a BBS terminal) has colours, and NO_COLOR is unset
/// or empty.
bool ColourOnStdout();

#endif  // KESTO_SHELL_CHECK_REPORT_H_
