#include "tests/support/dosbox.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

// mov ah,3Ch / xor cx,cx / mov dx,name / int 21h   create Y:\RAN.TXT
// jc done / mov bx,ax / mov ah,40h / xor cx,cx / mov cl,[80h] / mov dx,81h
// int 21h                                          write the command tail
// mov ah,3Eh / int 21h                             close
// done: mov ax,4C00h / int 21h                     exit 0
// name: "Y:\RAN.TXT",0                             at offset 123h
const char kStandInKesto[] =
    "\xB4\x3C\x31\xC9\xBA\x23\x01\xCD\x21\x72\x13\x89\xC3\xB4\x40\x31\xC9"
    "\x8A\x0E\x80\x00\xBA\x81\x00\xCD\x21\xB4\x3E\xCD\x21\xB8\x00\x4C\xCD"
    "\x21Y:\\RAN.TXT";
// With the name's closing zero, which the array's own ends the string with.
const std::size_t kStandInKestoSize = sizeof kStandInKesto;

std::string DosboxProgram() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  dirs += ":/usr/bin:/usr/games";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/dosbox";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

namespace {

std::string Quoted(const std::string& folder) { return "\"" + folder + "\""; }

}  // namespace

std::string MountLines(const std::map<char, std::string>& mounts) {
  std::string lines;
  for (const auto& [drive, folder] : mounts)
    lines += std::string("mount ") + drive + " " + Quoted(folder) + "\n";
  return lines;
}

testing::AssertionResult RunDosboxConf(const std::string& conf,
                                       const std::vector<std::string>& lines,
                                       const std::string& results,
                                       const std::string& home,
                                       std::chrono::milliseconds limit) {
  std::string batch;
  for (const std::string& line : lines) batch += line + "\r\n";
  WriteFileBytes(results + "/RUN.BAT", batch);

  // DOSBox 0.74 without a display: the dummy SDL driver, a plain surface,
  // no sound devices to open, and as fast as the host goes; without its
  // logo, which costs 0.6 s of a processor (tests/drivers/dosbox_no_splash).
  std::string text =
      "[sdl]\noutput=surface\nusescancodes=false\n"
      "[cpu]\ncycles=max\n"
      "[mixer]\nnosound=true\n"
      "[midi]\nmpu401=none\nmididevice=none\n"
      "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
      "[autoexec]\nmount y " +
      Quoted(results) + "\n" + conf + "\n[autoexec]\ncall y:\\run.bat\nexit\n";
  // The configuration and DOSBox's own home stay out of the drives.
  TempDir own;
  WriteFileBytes(own.path + "/dosbox.conf", text);

  RunRequest request;
  request.argv = {DosboxProgram(), "-conf", own.path + "/dosbox.conf"};
  request.cwd = own.path;
  request.env = {{"SDL_VIDEODRIVER", "dummy"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"LD_PRELOAD", DOSBOX_NO_SPLASH},
                 {"HOME", home.empty() ? own.path : home},
                 {"DISPLAY", std::nullopt}};
  request.deadline = limit;
  RunOutcome outcome = RunProgram(request);
  if (outcome.timed_out)
    return testing::AssertionFailure()
           << "DOSBox ran longer than " << limit.count()
           << " ms and was killed; its output:\n"
           << outcome.out << outcome.err;
  if (outcome.exit_code != 0)
    return testing::AssertionFailure()
           << "DOSBox exited with " << outcome.exit_code << ":\n"
           << outcome.out << outcome.err;
  return testing::AssertionSuccess();
}

testing::AssertionResult RunInDosbox(const std::map<char, std::string>& mounts,
                                     const std::vector<std::string>& lines,
                                     const std::string& results,
                                     std::chrono::milliseconds limit) {
  return RunDosboxConf(MountLines(mounts), lines, results, "", limit);
}

bool BuildDosPrograms(const std::string& folder, std::string* why) {
  for (const auto& [program, source] :
       {std::pair{"READER.COM", "dos_reader.asm"},
        std::pair{"WAIT.COM", "dos_wait.asm"}}) {
    RunOutcome outcome;
    try {
      outcome = RunProgram(
          {.argv = {"nasm", "-f", "bin", "-o", folder + "/" + program,
                    std::string(KESTO_TEST_SUPPORT_DIR "/") + source}});
    } catch (const std::exception& e) {
      *why = std::string(e.what()) + " (scripts/setup installs nasm)";
      return false;
    }
    if (outcome.exit_code != 0) {
      *why = "nasm failed on " + std::string(source) + ": " + outcome.err;
      return false;
    }
  }
  return true;
}
