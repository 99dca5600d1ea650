#include "shell/scripted.h"

#include <deque>
#include <new>

#include "dos/dos_names.h"
#include "install/globals.h"
#include "install/install_module.h"
#include "install/module_folder.h"
#include "install/outcome.h"
#include "install/uninstall_module.h"
#include "output/text_layout.h"
#include "runtime/cp437.h"
#include "runtime/program_end.h"
#include "shell/shell.h"
#include "term/console.h"
#include "term/tty.h"

namespace {

constexpr int kCannotGoOn = 1;
constexpr int kOutOfMemory = 203;
constexpr int kFieldLength = 70;
constexpr char kCtrlY = 25;
constexpr char kEnter = 13;

/// Thrown when the procedure asks what the command line does not answer.
struct Unanswered {
  std::string question;
};

// The characters of `row` as UTF-8, blanks and all.
std::string RowChars(const ScreenRow& row, int columns = kScreenColumns) {
  std::string text;
  for (int i = 0; i < columns; ++i) AppendUtf8(text, Cp437Glyph(row[i].ch));
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t end = text.find_last_not_of(' ');
  if (end == std::string::npos) return {};
  const std::size_t start = text.find_first_not_of(' ');
  return text.substr(start, end + 1 - start);
}

// A screen row as plain text: UTF-8, without the blanks around it.
std::string RowText(const ScreenRow& row, int columns = kScreenColumns) {
  return Trimmed(RowChars(row, columns));
}

// The width of the lines of a message.
constexpr std::size_t kMessageWidth = 79;

// The console's terminal for the run: it answers each question from the
// command line and passes on each finished line, a line the wrap after
// column 80 broke in two taken whole again.
struct ScriptedRunTerminal : Terminal, RowSink {
  ScriptedRunTerminal(const ScriptedRun& run, const ScriptedOutput& output)
      : run(run), output(output) {}

  void Show(const Screen& s) override { screen = &s; }
  bool KeyReady() override { return !keys.empty(); }
  // Where the menu's program would wait, an ending signal ends this run too.
  void Sleep(int) override { EndIfSignalled(); }
  // Another program's lock is waited for as at the menu.
  void SleepWaiting(int ms) override {
    if (!WaitInterruptible(ms)) EndIfSignalled();
  }

  Key ReadKey() override {
    EndIfSignalled();
    if (keys.empty()) Answer();
    Key key{static_cast<std::uint8_t>(keys.front()), 0};
    keys.pop_front();
    return key;
  }

  void RowDone(const ScreenRow& row) override {
    line_ += RowChars(row);
    // A row full to its last column went on in the next one.
    if (row[kScreenColumns - 1].ch != ' ' && row[kScreenColumns - 1].ch != 0)
      return;
    Emit(Trimmed(line_));
    line_.clear();
  }

  // The row the cursor stands on, when the procedure ends there.
  void Finish() {
    if (screen == nullptr) screen = &TheConsole().screen;
    line_ += RowChars(RowAt(*screen, screen->row));
    Emit(Trimmed(line_));
    line_.clear();
  }

 private:
  void Emit(const std::string& line) {
    if (line.empty() || line == "Kestrovar Installation" ||
        line == "Kestrovar Uninstall" ||
        line == "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-")
      return;
    if (OutcomeIsRefusal()) {
      for (const std::string& part : WrapWords(line, kMessageWidth))
        output.err(part);
    } else if (run.verbose) {
      output.out(line);
    }
  }

  // What the row at the cursor asks, answered as a person would type it.
  void Answer() {
    const Screen& s = screen ? *screen : TheConsole().screen;
    const std::string asked = RowText(RowAt(s, s.row), s.column - 1);
    if (asked.ends_with("<MORE>")) {
      keys.push_back(kEnter);
    } else if (asked.starts_with("Directory:") && !typed_directory) {
      typed_directory = true;
      keys.push_back(kCtrlY);
      for (char c : directory) keys.push_back(c);
      keys.push_back(kEnter);
    } else if (asked.ends_with("daily happenings? [Y]")) {
      keys.push_back(run.announce ? 'Y' : 'N');
    } else if (asked.ends_with("uninstall The Kestrovar [N]?")) {
      keys.push_back('Y');
    } else if (asked.ends_with("Please Choose [N]?")) {
      keys.push_back(run.remove_files ? 'Y' : 'N');
    } else {
      throw Unanswered{asked};
    }
  }

  std::string line_;

 public:
  const ScriptedRun& run;
  const ScriptedOutput& output;
  std::string directory;  ///< CP437, as typed into the field
  const Screen* screen = nullptr;
  std::deque<char> keys;
  bool typed_directory = false;
};

// A message on standard error, wrapped between words, its later lines
// indented.
void SayMessage(const std::string& text, const ScriptedOutput& output) {
  bool first = true;
  for (const std::string& line : WrapWords(text, kMessageWidth - 2)) {
    output.err(first ? line : "  " + line);
    first = false;
  }
}

// The drive map the paths are written under, and where it comes from.
void SayDriveMap(const ScriptedRun& run, const ScriptedOutput& output) {
  bool any_set = false;
  for (const DriveSetting& d : Drives()) {
    if (d.source.empty()) continue;
    any_set = true;
    const std::string source =
        run.drives_on_command_line.contains(d.drive) ? "--drive" : d.source;
    if (!run.quiet)
      output.out(std::string("drive ") + d.drive + ": is " + d.folder +
                 " (from " + source + ")");
  }
  if (!any_set && !run.quiet)
    SayMessage(
        "kestocfg: warning: no drive map: C: is /; unless the DOS emulator "
        "mounts / as C:, name its configuration (--dosbox-conf) or the folder "
        "it mounts (--drive C=DIR)",
        output);
}

// Why the LORD folder can't be typed into the install's field, or empty.
std::string UntypableDirectory(const std::string& given, std::string* typed) {
  std::optional<std::string> cp437 = Utf8ToCp437(given);
  if (!cp437) return "it holds a character that DOS names don't have";
  for (unsigned char c : *cp437) {
    if (c <= ' ') return "it holds a space or a control character";
  }
  if (cp437->size() > kFieldLength)
    return "it is longer than the " + std::to_string(kFieldLength) +
           " characters the install takes";
  *typed = *cp437;
  return {};
}

// Runs what `run` asks on `terminal`; the exit code, before the warnings'.
int RunAction(const ScriptedRun& run, const ScriptedOutput& output,
              ScriptedRunTerminal& terminal) {
  try {
    switch (run.kind) {
      case ScriptedRun::Kind::kInstall:
        InstallModule();
        break;
      case ScriptedRun::Kind::kUninstall:
        UninstallModule();
        break;
      case ScriptedRun::Kind::kUninstallFrom: {
        std::optional<std::string> line;
        if (run.command_line) {
          line = Utf8ToCp437(*run.command_line);
          if (!line) line = *run.command_line;
        }
        UninstallFrom(terminal.directory, line);
        break;
      }
      case ScriptedRun::Kind::kForget:
        ForgetInstall();
        break;
    }
    // A signal that came after the last question still ends the run by it.
    EndIfSignalled();
    const int code = OutcomeExitCode();
    terminal.Finish();
    return code;
  } catch (const ProgramEnd& end) {
    terminal.Finish();
    int code = end.exit_code;
    if (!end.message.empty()) {
      output.runtime_error(end.message);
      // A script is told the cause, never the DOS code.
      if (!end.from_signal)
        code = static_cast<int>(OutcomeOfDosError(end.exit_code));
    }
    return code;
  } catch (const Unanswered& u) {
    terminal.Finish();
    output.err("kestocfg: no answer for the question: " + u.question);
    return kCannotGoOn;
  } catch (const std::bad_alloc&) {
    output.runtime_error(RuntimeErrorLine(kOutOfMemory, {}));
    return static_cast<int>(Outcome::kOutOfMemory);
  }
}

// What the run did and warned of, and after a refusal where to look next.
void SayReport(const ScriptedRun& run, const ScriptedOutput& output) {
  const RunReport& report = TheRunReport();
  if (!run.quiet) {
    for (const std::string& line : report.done) output.out(line);
    for (const std::string& line : report.warnings)
      SayMessage("kestocfg: warning: " + line, output);
  }
  if (OutcomeIsRefusal()) {
    for (const std::string& line : report.next)
      SayMessage("kestocfg: " + line, output);
    // Every refusal names the host folder it met and where to look next.
    if (report.next.empty() && !LordDir.empty() && LordDir != "C:\\LORD")
      SayMessage("kestocfg: the LORD folder is " + Cp437ToUtf8(LordDir) + " (" +
                     HostFolder(LordDir) + "); " +
                     KestocfgCommand({"--check", Cp437ToUtf8(LordDir)}) +
                     " tells more",
                 output);
  }
}

}  // namespace

int RunScripted(const ScriptedRun& run, const ScriptedOutput& output) {
  ScriptedRunTerminal terminal(run, output);
  if (run.kind == ScriptedRun::Kind::kInstall ||
      run.kind == ScriptedRun::Kind::kUninstallFrom) {
    std::string why = UntypableDirectory(run.lord_dir, &terminal.directory);
    if (!why.empty()) {
      output.err("kestocfg: the LORD folder " + run.lord_dir +
                 " can't be used: " + why);
      return static_cast<int>(Outcome::kUnusable);
    }
  }
  std::string watch_error;
  if (!StartSignalWatch(&watch_error)) {
    output.err("kestocfg: " + watch_error);
    return kCannotGoOn;
  }
  StartConsole(&terminal);
  TheConsole().screen.row_sink = &terminal;
  SetUpGlobals();
  SetOutcome(Outcome::kDone);
  ClearRunReport();
  if (run.kind == ScriptedRun::Kind::kInstall) SayDriveMap(run, output);
  int code = RunAction(run, output, terminal);
  SayReport(run, output);
  const RunReport& report = TheRunReport();
  if (code == 0 && report.warning_outcome != Outcome::kDone)
    code = static_cast<int>(report.warning_outcome);
  TheConsole().screen.row_sink = nullptr;
  StopTty();
  return code;
}
