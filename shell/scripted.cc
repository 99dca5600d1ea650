#include "shell/scripted.h"

#include <deque>
#include <new>

#include "install/globals.h"
#include "install/install_module.h"
#include "install/outcome.h"
#include "install/uninstall_module.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/program_end.h"
#include "platform/tty.h"
#include "shell/shell.h"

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

// A screen row as plain text: UTF-8, without the blanks around it.
std::string RowText(const ScreenRow& row, int columns = kScreenColumns) {
  std::string text;
  for (int i = 0; i < columns; ++i) AppendUtf8(text, Cp437Glyph(row[i].ch));
  std::size_t end = text.find_last_not_of(' ');
  if (end == std::string::npos) return {};
  std::size_t start = text.find_first_not_of(' ');
  return text.substr(start, end + 1 - start);
}

// The console's terminal for the run: it answers each question from the
// command line and passes on each finished row.
struct ScriptedTerminal : Terminal, RowSink {
  ScriptedTerminal(const ScriptedRun& run, const ScriptedOutput& output)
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

  void RowDone(const ScreenRow& row) override { Emit(RowText(row)); }

  // The row the cursor stands on, when the procedure ends there.
  void Finish() {
    if (screen == nullptr) screen = &TheConsole().screen;
    Emit(RowText(RowAt(*screen, screen->row)));
  }

 private:
  void Emit(const std::string& line) {
    if (line.empty() || line == "Kestrovar Installation" ||
        line == "Kestrovar Uninstall" ||
        line == "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-")
      return;
    (OutcomeIsRefusal() ? output.err : output.out)(line);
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

 public:
  const ScriptedRun& run;
  const ScriptedOutput& output;
  std::string directory;  ///< CP437, as typed into the field
  const Screen* screen = nullptr;
  std::deque<char> keys;
  bool typed_directory = false;
};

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

}  // namespace

int RunScripted(const ScriptedRun& run, const ScriptedOutput& output) {
  ScriptedTerminal terminal(run, output);
  if (run.kind == ScriptedRun::Kind::kInstall) {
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
  int code = 0;
  try {
    if (run.kind == ScriptedRun::Kind::kInstall) {
      InstallModule();
    } else {
      UninstallModule();
    }
    // A signal that came after the last question still ends the run by it.
    EndIfSignalled();
    code = OutcomeExitCode();
    terminal.Finish();
  } catch (const ProgramEnd& end) {
    terminal.Finish();
    if (!end.message.empty()) output.runtime_error(end.message);
    code = end.exit_code;
  } catch (const Unanswered& u) {
    terminal.Finish();
    output.err("kestocfg: no answer for the question: " + u.question);
    code = kCannotGoOn;
  } catch (const std::bad_alloc&) {
    output.runtime_error(RuntimeErrorLine(kOutOfMemory, {}));
    code = kOutOfMemory;
  }
  TheConsole().screen.row_sink = nullptr;
  StopTty();
  return code;
}
