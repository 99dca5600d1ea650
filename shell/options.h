#ifndef KESTO_SHELL_OPTIONS_H_
#define KESTO_SHELL_OPTIONS_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

// The command line, in the usual GNU form as getopt_long reads it: long
// options "--name" or any unambiguous abbreviation, values as "--name=value"
// or "--name value", the short options -h, -V and -q, operands anywhere,
// and "--" ending the options.

/// What the command line asks for.
enum class Action {
  kMenu,       ///< no action option: the interactive program
  kHelp,       ///< --help
  kVersion,    ///< --version
  kCheck,      ///< --check [LORD-DIR]
  kInstall,    ///< --install LORD-DIR
  kUninstall,  ///< --uninstall
};

struct Options {
  Action action = Action::kMenu;
  /// --install's LORD folder, or --check's operand; empty when not given.
  std::string lord_dir;
  bool announce = true;       ///< --install: news in lognow.txt
  bool remove_files = false;  ///< --uninstall: the module's files too
  /// --uninstall --lord-dir: the LORD folder to take the entry out of.
  std::string uninstall_from;
  /// --uninstall --command-line: the entry's command line instead of this
  /// folder's.
  std::optional<std::string> command_line;
  bool forget = false;                     ///< --uninstall --forget
  bool quiet = false;                      ///< -q: only errors
  bool verbose = false;                    ///< --verbose: the menu's lines too
  bool json = false;                       ///< --check: one JSON object
  std::optional<std::string> dosbox_conf;  ///< --dosbox-conf FILE
  /// --drive X=DIR, by upper-case drive letter; a later one wins.
  std::map<char, std::string> drives;
};

/// The options read, or `error` set to one line naming what is wrong, in
/// getopt's words.
struct ParsedOptions {
  Options options;
  std::string error;
};

/// Reads the arguments behind the program's name. --help and --version end
/// the reading where they stand, as an error before them does.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

/// "Usage: kestocfg ...", one line without a line end.
std::string UsageLine();
/// "Try 'kestocfg --help' for more information.", without a line end.
std::string TryHelpLine();
/// The whole text of --help, ending in a line end.
std::string HelpText();
/// "kestocfg 1.0.0", without a line end.
std::string VersionLine();

/// The table of exit codes as --help shows it: a heading and one entry a
/// code, in lines of at most 79 columns, ending in a line end.
std::string ExitStatusText();

/// Exit codes of the shell's own; the others are in install/outcome.h.
inline constexpr int kExitDone = 0;
inline constexpr int kExitCannotStart = 1;
inline constexpr int kExitUsage = 2;
/// --check found at least one error.
inline constexpr int kExitCheckFailed = 1;

#endif  // KESTO_SHELL_OPTIONS_H_
