#ifndef KESTO_TESTS_SUPPORT_DOSBOX_H_
#define KESTO_TESTS_SUPPORT_DOSBOX_H_

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

// DOS's own view of the files: Debian's DOSBox run headless on a batch file.

/// A DOS .COM program, stored under the name KESTO.EXE as a stand-in for
/// the module: DOS runs a file without the EXE signature as a .COM program.
/// It writes its command tail (" *" for "KESTO.EXE *") into Y:\RAN.TXT.
extern const char kStandInKesto[];
extern const std::size_t kStandInKestoSize;

/// The path of the dosbox program; empty when it is not installed.
std::string DosboxProgram();

/// DOSBox's configuration text for its [autoexec] section: a "mount"
/// line for each of `mounts` (letter to host folder), quoted.
std::string MountLines(const std::map<char, std::string>& mounts);

/// Runs DOSBox on the configuration text `conf` (sections and all, as a
/// sysop's dosbox.conf holds them; in [autoexec] when it names no section)
/// with Y: the folder `results`, mounted before anything of `conf` runs,
/// where the batch file `lines` (CP437, each given a CR LF) is run as
/// Y:\RUN.BAT once `conf` has run; DOSBox exits after it. DOSBox's HOME is
/// `home`, or a folder of its own when that is empty. The run is killed by
/// its pid when it overruns `limit`. Files the batch writes to Y: land in
/// `results` under upper-case names.
testing::AssertionResult RunDosboxConf(
    const std::string& conf, const std::vector<std::string>& lines,
    const std::string& results, const std::string& home = "",
    std::chrono::milliseconds limit = std::chrono::seconds(30));

/// Builds the DOS-side programs with nasm into `folder`: READER.COM, the
/// reader of 3RDPARTY.DAT (tests/support/dos_reader.asm), and WAIT.COM,
/// which waits for Y:\\FLAG.TXT to begin with "1" (dos_wait.asm). False,
/// with the reason in `*why`, when nasm is missing or fails.
bool BuildDosPrograms(const std::string& folder, std::string* why);

/// Runs DOSBox with the drives `mounts` (letter to host folder) and Y: the
/// folder `results`, where the batch file `lines` (CP437, each given a CR LF)
/// is run as Y:\RUN.BAT; DOSBox exits after it. The run is killed by its pid
/// when it overruns `limit`. Files the batch writes to Y: land in `results`
/// under upper-case names.
testing::AssertionResult RunInDosbox(
    const std::map<char, std::string>& mounts,
    const std::vector<std::string>& lines, const std::string& results,
    std::chrono::milliseconds limit = std::chrono::seconds(30));

#endif  // KESTO_TESTS_SUPPORT_DOSBOX_H_
