/*
 * Turns the program's arguments into an Options or a one-line error, and builds the usage, version
 * and help texts. ParseOptions runs getopt_long over a copy of the words, and TakeOption stores
 * what each option says through a shared Reading, which also notes the action chosen and the
 * options that depend on one. Only after the last option does OptionsAgree check the combinations,
 * so their order on the command line is free there; TakeOperands then deals with the words left
 * over. An error ends the work at once, as do --help and --version, which leave the error empty.
 */
#include "shell/options.h"

#include <getopt.h>

#include <string_view>

#include "install/outcome.h"
#include "output/text_layout.h"

#ifndef KESTOCFG_VERSION
#error "KESTOCFG_VERSION must be defined by the build"
#endif

namespace {

// getopt_long's values of the options without a short form.
enum LongOnly : int {
  // Starting above the range of a character keeps these values apart from 'h', 'V' and 'q', and
  // lets GetoptError tell a long-only option by `opt >= 256`.
  kCheck = 256,
  kJson,
  kInstall,
  kAnnounce,
  kNoAnnounce,
  kUninstall,
  kRemoveFiles,
  kDosboxConf,
  kDrive,
  kVerbose,
  kLordDir,
  kCommandLine,
  kForget,
};

// With a null flag getopt_long returns the last column, which TakeOption switches on. The entry
// without a name ends the table for getopt_long and for the loops here. The order of the entries
// is also the order in which GetoptError lists the candidates for an ambiguous abbreviation.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"check", optional_argument, nullptr, kCheck},
    {"json", no_argument, nullptr, kJson},
    {"install", required_argument, nullptr, kInstall},
    {"announce", no_argument, nullptr, kAnnounce},
    {"no-announce", no_argument, nullptr, kNoAnnounce},
    {"uninstall", no_argument, nullptr, kUninstall},
    {"remove-files", no_argument, nullptr, kRemoveFiles},
    {"lord-dir", required_argument, nullptr, kLordDir},
    {"command-line", required_argument, nullptr, kCommandLine},
    {"forget", no_argument, nullptr, kForget},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, kVerbose},
    {"dosbox-conf", required_argument, nullptr, kDosboxConf},
    {"drive", required_argument, nullptr, kDrive},
    {nullptr, 0, nullptr, 0},
};

// The table entry that getopt_long reports as `value`, or null when there is none.
const option* OptionOf(int value) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (o->val == value) return o;
  return nullptr;
}

std::string Quoted(std::string_view s) {
  std::string quoted(1, '\'');
  (quoted += s) += '\'';
  return quoted;
}

// `value` must be in kLongOptions, because the result of OptionOf is used without a test for null.
std::string Dashed(int value) {
  return "--" + std::string(OptionOf(value)->name);
}

// What getopt_long found wrong with `arg`, as its own messages say it.
std::string GetoptError(int result, int opt, const std::string& arg) {
  // No short option takes a value, so a missing one belongs to a long option. Dashed then gives
  // its full name, even when an abbreviation was typed.
  if (result == ':')
    return "option " + Quoted(opt >= 256 ? Dashed(opt) : arg) +
           " requires an argument";
  // For a known option that was handed a value it does not take, getopt_long reports the option
  // itself: "--unin=now" comes with kUninstall and reads "option '--uninstall' doesn't allow an
  // argument". The three letters are listed because their long forms return them; another option
  // with a short form has to be added here.
  if (opt >= 256 || opt == 'h' || opt == 'V' || opt == 'q') {
    if (arg.starts_with("--"))
      return "option " + Quoted(Dashed(opt)) + " doesn't allow an argument";
  }
  if (!arg.starts_with("--"))
    return "invalid option -- " +
           Quoted(std::string(1, static_cast<char>(opt ? opt : arg[1])));
  std::string_view name = std::string_view(arg).substr(2);
  // The value is not part of the name: "--frobnicate=1" is reported as '--frobnicate'.
  name = name.substr(0, name.find('='));
  // Each match is appended with a space in front, so a space found behind the first character
  // proves a second match. "--c" collects " '--check' '--command-line'" and is ambiguous; with one
  // match or none the search finds nothing and the option is unrecognized.
  std::string matches;
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (std::string_view(o->name).starts_with(name))
      matches += " '--" + std::string(o->name) + "'";
  if (matches.find(' ', 1) != std::string::npos)
    return "option " + Quoted("--" + std::string(name)) +
           " is ambiguous; possibilities:" + matches;
  return "unrecognized option " + Quoted("--" + std::string(name));
}

// The action options exclude each other; `seen` names the first one given.
bool SetAction(Options& o, Action action, int value, int& seen,
               std::string* error) {
  // Zero means no action yet, which no option value equals. Repeating the same action is allowed,
  // so "--install A --install B" passes and the later folder stands.
  if (seen != 0 && seen != value) {
    *error =
        Dashed(seen) + " and " + Dashed(value) + " cannot be used together";
    return false;
  }
  seen = value;
  o.action = action;
  return true;
}

// "X=DIR" with a drive letter C to Z, either case.
bool ParseDrive(std::string_view value, Options& o, std::string* error) {
  char letter = value.empty() ? '\0' : value[0];
  // Upper case is the key of `drives`, so "c=/srv/a" and a later "C=/srv/b" set the same drive.
  if (letter >= 'a' && letter <= 'z')
    letter = static_cast<char>(letter - 'a' + 'A');
  // The size is tested first, which keeps value[1] within the text and refuses "C=" for its
  // missing folder. An empty value has the letter '\0', which is below 'C' as well.
  if (value.size() < 3 || value[1] != '=' || letter < 'C' || letter > 'Z') {
    *error =
        "--drive wants a drive letter C to Z, '=' and a folder, as in "
        "--drive C=/srv/dos, not " +
        Quoted(value);
    return false;
  }
  // Everything behind the first '=' is the folder, so "D=/srv/d=x" gives "/srv/d=x". Assigning
  // replaces the folder of an earlier --drive for the same letter.
  o.drives[letter] = std::string(value.substr(2));
  return true;
}

// What the options read so far have set.
struct Reading {
  // Both this and `error` point into the ParsedOptions that ParseOptions is filling, so a Reading
  // must not outlive it.
  Options& o;
  std::string* error;
  // The getopt value of the action option given first, or 0 before there is one; SetAction keeps
  // it.
  int action_seen = 0;
  // The options given that only mean something with some action.
  std::vector<int> given;
};

// False, with the error, when option `name`'s value is empty.
bool NonEmpty(Reading& r, const std::string& value, const char* name,
              const char* what) {
  // getopt_long takes "--install=" as an option with a value, so the empty text has to be caught
  // here.
  if (value.empty())
    *r.error = std::string("option ") + name + " needs " + what;
  return !value.empty();
}

// Takes option `c` (getopt_long's value) with its argument `arg`, if any;
// false ends the reading: --help, --version or an error.
bool TakeOption(Reading& r, int c, const char* arg) {
  Options& o = r.o;
  const std::string value = arg ? arg : "";
  // An option that only means something with some action.
  auto given = [&] {
    // Kept in command-line order, so OptionsAgree reports the first misplaced option. The result
    // is true so that a case can end with `return given()`.
    r.given.push_back(c);
    return true;
  };
  switch (c) {
    case 'h':
      // Set directly, not through SetAction, so "--check --version" is no conflict: the later
      // --version simply replaces the action.
      o.action = Action::kHelp;
      return false;
    case 'V':
      o.action = Action::kVersion;
      return false;
    case kCheck:
      if (!SetAction(o, Action::kCheck, c, r.action_seen, r.error))
        return false;
      // The value is optional, and getopt_long only hands it over when it is joined with '='.
      // "--check /srv/dos/lord" arrives here with a null `arg`, and TakeOperands picks up the
      // folder later; "--check=" arrives with an empty text and is refused.
      if (arg != nullptr) {
        if (value.empty()) {
          *r.error = "--check was given an empty LORD folder";
          return false;
        }
        o.lord_dir = value;
      }
      return true;
    case kInstall:
      if (!SetAction(o, Action::kInstall, c, r.action_seen, r.error) ||
          !NonEmpty(r, value, "--install", "a LORD folder"))
        return false;
      o.lord_dir = value;
      return true;
    case kUninstall:
      return SetAction(o, Action::kUninstall, c, r.action_seen, r.error);
    case kAnnounce:
    case kNoAnnounce:
      // The last of --announce and --no-announce decides, and both are noted as needing --install.
      o.announce = c == kAnnounce;
      return given();
    case kRemoveFiles:
      o.remove_files = true;
      return given();
    case kJson:
      o.json = true;
      return given();
    case kLordDir:
      if (!NonEmpty(r, value, "--lord-dir", "a LORD folder")) return false;
      // OptionsAgree takes a non-empty uninstall_from as the sign that --lord-dir was given, which
      // is why an empty value may not get this far.
      o.uninstall_from = value;
      return given();
    case kCommandLine:
      if (!NonEmpty(r, value, "--command-line", "the entry's command line"))
        return false;
      o.command_line = value;
      return given();
    case kForget:
      o.forget = true;
      return given();
    case 'q':
      o.quiet = true;
      return given();
    case kVerbose:
      o.verbose = true;
      return given();
    case kDosboxConf:
      if (!NonEmpty(r, value, "--dosbox-conf", "a file name")) return false;
      o.dosbox_conf = value;
      // Not noted as given, because the file name goes with any action and with the menu too; the
      // same holds for --drive below.
      return true;
    case kDrive:
      return ParseDrive(value, o, r.error);
  }
  return true;
}

// False, with the error, when an option given does not go with the action
// or with another option given.
bool OptionsAgree(const Reading& r) {
  const Options& o = r.o;
  std::string* error = r.error;
  for (int g : r.given) {
    const std::string name = g == 'q' ? "--quiet" : Dashed(g);
    // Only writes the message; the test behind the switch is what ends the function.
    auto only = [&](const char* actions) {
      *error = "option " + name + " only goes with " + actions;
    };
    switch (g) {
      case kAnnounce:
      case kNoAnnounce:
        if (o.action != Action::kInstall) only("--install");
        break;
      case kRemoveFiles:
      case kLordDir:
      case kForget:
        if (o.action != Action::kUninstall) only("--uninstall");
        break;
      case kCommandLine:
        // Needs both the action and the folder: "--uninstall --command-line LINE" without
        // --lord-dir is refused with this message.
        if (o.action != Action::kUninstall || o.uninstall_from.empty())
          only("--uninstall --lord-dir");
        break;
      case kJson:
        if (o.action != Action::kCheck) only("--check");
        break;
      case 'q':
        if (o.action == Action::kMenu)
          only("--check, --install or --uninstall");
        break;
      case kVerbose:
        if (o.action != Action::kInstall && o.action != Action::kUninstall)
          only("--install or --uninstall");
        break;
    }
    // ParseOptions calls this only while the error is still empty, so a text found here comes from
    // the option just checked.
    if (!error->empty()) return false;
  }
  if (o.quiet && o.verbose) {
    *error = "--quiet and --verbose cannot be used together";
    return false;
  }
  // When both others were given with --forget, the message names --remove-files.
  if (o.forget && (!o.uninstall_from.empty() || o.remove_files)) {
    *error = std::string("--forget and ") +
             (o.remove_files ? "--remove-files" : "--lord-dir") +
             " cannot be used together";
    return false;
  }
  return true;
}

// Takes the operands: --check's LORD folder, when --check had none.
void TakeOperands(Options& o, const std::vector<std::string>& operands,
                  std::string* error) {
  // How many operands have been used; the first one beyond them is the one reported.
  std::size_t taken = 0;
  // A folder from "--check=DIR" takes precedence, so in "--check=/a /b" the operand "/b" counts as
  // unexpected.
  if (o.action == Action::kCheck && o.lord_dir.empty() && !operands.empty()) {
    o.lord_dir = operands[0];
    taken = 1;
    if (o.lord_dir.empty()) {
      *error = "--check was given an empty LORD folder";
      return;
    }
  }
  if (operands.size() > taken)
    *error = "unexpected argument " + Quoted(operands[taken]);
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  // Reading fills `parsed` in place, so each early return below hands back what was read up to
  // that point.
  Reading r{.o = parsed.options, .error = &parsed.error, .given = {}};

  // getopt_long starts at index 1, so the first word stands for the program's name.
  std::vector<std::string> words = {"kestocfg"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // These pointers lead into the strings of `words`, which must not grow or change from here on.
  // getopt_long reorders the pointers alone, so `words` keeps the order of the command line.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // Keeps getopt_long from printing its own messages; GetoptError words them for `error` instead.
  // Like optind, optopt and optarg this is global, so two threads must not parse at the same time.
  opterr = 0;
  optind = 0;  // a fresh start for each reading
  for (;;) {
    // The leading colon makes a missing value come back as ':' and not as '?', which GetoptError
    // needs to tell the two apart.
    const int c = getopt_long(argc, argv.data(), ":hVq", kLongOptions, nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      // getopt has gone past the word at fault.
      const int at = optind > 1 ? optind - 1 : 1;
      parsed.error = GetoptError(c, optopt, at < argc ? words[at] : "");
      return parsed;
    }
    // False covers --help and --version as well as errors; the caller tells them apart by whether
    // the error is empty. In each case the checks below are skipped.
    if (!TakeOption(r, c, optarg)) return parsed;
  }
  if (!OptionsAgree(r)) return parsed;
  // getopt has moved the operands behind the options, in their order.
  TakeOperands(parsed.options,
               std::vector<std::string>(argv.begin() + optind, argv.end() - 1),
               &parsed.error);
  return parsed;
}
std::string UsageLine() {
  return "Usage: kestocfg [--check [LORD-DIR]|--install LORD-DIR|--uninstall] "
         "[OPTION]...";
}

std::string TryHelpLine() {
  return "Try 'kestocfg --help' for more information.";
}

// Joined by the compiler, so KESTOCFG_VERSION has to be a string literal.
std::string VersionLine() { return "kestocfg " KESTOCFG_VERSION; }

std::string ExitStatusText() {
  constexpr std::size_t kIndent = 8;
  std::string out = "Exit status:\n";
  for (const ExitCause& cause : ExitCauses()) {
    std::string code = "  " + std::string(cause.code) + " ";
    // Pads "  0 " and "  10 " alike to 8 columns, where the text begins. A longer code would keep
    // its full length and the space behind it, since the size never shrinks.
    code.resize(std::max(code.size(), kIndent), ' ');
    bool first = true;
    // 79 less the indent leaves 71 columns for the text; later lines get blanks in place of the
    // code.
    for (const std::string& line : WrapWords(cause.text, 79 - kIndent)) {
      out += (first ? code : std::string(kIndent, ' ')) + line + "\n";
      first = false;
    }
  }
  out +=
      "The menu ends a run-time error with its DOS error code (\"Runtime "
      "error 005\nat ...\"); --install and --uninstall never exit with a DOS "
      "code.\n";
  return out;
}

// The raw text begins with a line end of its own, which makes the blank line below the usage line,
// and closes with a blank line before the exit codes. Its lines are typed out at their final
// width, so an edit has to keep them within 79 columns.
std::string HelpText() {
  return UsageLine() + "\n" +
         R"(
Sets up Kestrovar, an add-on module of the door game LORD: installs it into a
LORD game (an entry in the game's module registry 3RDPARTY.DAT, the install
record KESTO.CFG in the LORD folder and in this one, and news in lognow.txt)
and uninstalls it again. Run it from the folder that holds the module's files.
Without an action it shows its menu in the terminal (80x25 or larger).

Actions:
  --check [LORD-DIR]   check before installing or uninstalling: one finding
                       a line with its severity, and the command that mends
                       it where one does; changes nothing, needs no terminal.
                       LORD-DIR defaults to the one KESTO.CFG here names
      --json           the report as one JSON object
  --install LORD-DIR   install without questions into LORD-DIR, a DOS path
                       (C:\LORD) or a host folder on a drive (/srv/dos/lord)
      --announce       announce the module in lognow.txt (the default)
      --no-announce    leave lognow.txt alone
  --uninstall          uninstall without questions
      --remove-files   delete the module's files from this folder too
      --lord-dir DIR   take this folder's entry out of the LORD folder DIR,
                       with or without KESTO.CFG here, and erase the records
                       that name DIR
      --command-line LINE
                       with --lord-dir: take out instead the entry named
                       Kestrovar whose command line is LINE
      --forget         erase KESTO.CFG here when the LORD folder it names is
                       gone or no longer holds the entry
  -q, --quiet          print only errors
      --verbose        --install, --uninstall: the menu's lines too, with
                       the list of modules
  -h, --help           show this text
  -V, --version        show the program's name and version

Drives (where DOS's drive letters lie on this host; set them as the DOS
emulator mounts them, so that the paths written are the ones LORD sees):
  --dosbox-conf FILE   the drives of the mount lines in the [autoexec]
                       section of DOSBox's configuration FILE
  --drive X=DIR        drive X: (C to Z) is the host folder DIR; may be given
                       for several drives, and wins over KESTO_DRIVE_X

Options may be abbreviated as long as the abbreviation is unambiguous.

Environment:
  KESTO_DRIVE_C ... KESTO_DRIVE_Z
                       the host folder of each drive; without any drive
                       setting C: is the host's root /
  KESTO_DOSBOX_CONF    as --dosbox-conf, when that is not given
  KESTO_LOCK_WAIT      seconds to wait for another program's lock of
                       3RDPARTY.DAT before giving up (10 by default)
  NO_COLOR             --check writes no colours (it only does on a terminal
                       whose terminfo entry has colours)
  TERM                 the terminal the menu is shown in
  COLORTERM            "truecolor" or "24bit": the menu's colours as RGB
  KESTO_PALETTE        "terminal": the menu in the terminal's own 16 colours
  KESTO_CHARSET        "utf8", "cp437" or "ascii": the menu's characters;
                       by default the locale's (LC_ALL, LC_CTYPE, LANG), or
                       CP437 on a BBS terminal

)" + ExitStatusText();
}
