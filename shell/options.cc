#include "shell/options.h"

#include <string_view>

#ifndef KESTOCFG_VERSION
#error "KESTOCFG_VERSION must be defined by the build"
#endif

namespace {

// kOptional takes a value only as "--name=value".
enum class Takes { kNothing, kValue, kOptional };

struct OptionForm {
  std::string_view name;
  Takes takes;
};

constexpr OptionForm kOptions[] = {
    {"help", Takes::kNothing},         {"version", Takes::kNothing},
    {"check", Takes::kOptional},       {"json", Takes::kNothing},
    {"install", Takes::kValue},        {"announce", Takes::kNothing},
    {"no-announce", Takes::kNothing},  {"uninstall", Takes::kNothing},
    {"remove-files", Takes::kNothing}, {"dosbox-conf", Takes::kValue},
    {"drive", Takes::kValue},
};

const OptionForm* FindOption(std::string_view name) {
  for (const OptionForm& form : kOptions) {
    if (form.name == name) return &form;
  }
  return nullptr;
}

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// The action options exclude each other; `seen` names the first one given.
bool SetAction(Options& o, Action action, std::string_view name,
               std::string& seen, std::string* error) {
  if (!seen.empty() && seen != name) {
    *error = "--" + seen + " and --" + std::string(name) +
             " cannot be used together";
    return false;
  }
  seen = name;
  o.action = action;
  return true;
}

// "X=DIR" with a drive letter C to Z, either case.
bool ParseDrive(std::string_view value, Options& o, std::string* error) {
  char letter = value.empty() ? 0 : value[0];
  if (letter >= 'a' && letter <= 'z') letter = letter - 'a' + 'A';
  if (value.size() < 3 || value[1] != '=' || letter < 'C' || letter > 'Z') {
    *error =
        "--drive wants a drive letter C to Z, '=' and a folder, as in "
        "--drive C=/srv/dos, not " +
        Quoted(value);
    return false;
  }
  o.drives[letter] = std::string(value.substr(2));
  return true;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  std::string* error = &parsed.error;
  std::string action_seen;
  std::string announce_seen, remove_seen, json_seen;
  std::vector<std::string> operands;
  bool options_ended = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      *error = "unknown option " + Quoted(arg);
      return parsed;
    }
    std::string_view body = std::string_view(arg).substr(2);
    std::optional<std::string> value;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      value = std::string(body.substr(eq + 1));
      body = body.substr(0, eq);
    }
    const OptionForm* form = FindOption(body);
    const std::string name(body);
    if (form == nullptr) {
      *error = "unknown option " + Quoted("--" + name);
      return parsed;
    }
    if (form->takes == Takes::kNothing && value) {
      *error = "option --" + name + " takes no value";
      return parsed;
    }
    if (form->takes == Takes::kValue && !value) {
      // The next word is the value, unless it is plainly another option.
      if (i + 1 >= args.size() || args[i + 1].starts_with("--")) {
        *error = "option --" + name + " needs a value";
        return parsed;
      }
      value = args[++i];
    }

    if (name == "help" || name == "version") {
      o.action = name == "help" ? Action::kHelp : Action::kVersion;
      return parsed;
    }
    if (name == "check") {
      if (!SetAction(o, Action::kCheck, name, action_seen, error))
        return parsed;
      if (value) operands.push_back(*value);
    } else if (name == "install") {
      if (!SetAction(o, Action::kInstall, name, action_seen, error))
        return parsed;
      if (value->empty()) {
        *error = "option --install needs a LORD folder";
        return parsed;
      }
      o.lord_dir = *value;
    } else if (name == "uninstall") {
      if (!SetAction(o, Action::kUninstall, name, action_seen, error))
        return parsed;
    } else if (name == "announce" || name == "no-announce") {
      o.announce = name == "announce";
      announce_seen = name;
    } else if (name == "remove-files") {
      o.remove_files = true;
      remove_seen = name;
    } else if (name == "json") {
      o.json = true;
      json_seen = name;
    } else if (name == "dosbox-conf") {
      if (value->empty()) {
        *error = "option --dosbox-conf needs a file name";
        return parsed;
      }
      o.dosbox_conf = *value;
    } else if (name == "drive") {
      if (!ParseDrive(*value, o, error)) return parsed;
    }
  }

  // Options that only mean something with one action.
  struct Belongs {
    const std::string& seen;
    Action action;
    const char* action_name;
  };
  for (const Belongs& b :
       {Belongs{announce_seen, Action::kInstall, "install"},
        Belongs{remove_seen, Action::kUninstall, "uninstall"},
        Belongs{json_seen, Action::kCheck, "check"}}) {
    if (!b.seen.empty() && o.action != b.action) {
      *error = "option --" + b.seen + " only goes with --" + b.action_name;
      return parsed;
    }
  }
  if (o.action == Action::kCheck && operands.size() == 1) {
    o.lord_dir = operands[0];
    if (o.lord_dir.empty()) {
      *error = "--check was given an empty LORD folder";
      return parsed;
    }
  } else if (!operands.empty()) {
    std::size_t extra = o.action == Action::kCheck ? 1 : 0;
    *error = "unexpected argument " + Quoted(operands[extra]);
    return parsed;
  }
  return parsed;
}

std::string UsageLine() {
  return "Usage: kestocfg [--check [LORD-DIR]|--install LORD-DIR|--uninstall] "
         "[OPTION]...";
}

std::string VersionLine() { return "kestocfg " KESTOCFG_VERSION; }

std::string HelpText() {
  return UsageLine() + "\n" +
         R"(
Sets up Kestrovar, an add-on module of the door game LORD: installs it into a
LORD game (an entry in the game's module registry 3RDPARTY.DAT, the install
record KESTO.CFG in the LORD folder and in this one, and news in lognow.txt)
and uninstalls it again. Run it from the folder that holds the module's files.
Without an action it shows its menu in the terminal (80x25 or larger).

Actions:
  --check [LORD-DIR]   report what DOS and LORD will find here, one line a
                       finding; changes nothing and needs no terminal.
                       LORD-DIR defaults to the one KESTO.CFG here names
      --json           the report as one JSON object
  --install LORD-DIR   install without questions into LORD-DIR, a DOS path
                       (C:\LORD) or a host folder on a drive (/srv/dos/lord)
      --announce       announce the module in lognow.txt (the default)
      --no-announce    leave lognow.txt alone
  --uninstall          uninstall without questions
      --remove-files   delete the module's files from this folder too
  --help               show this text
  --version            show the program's name and version

Drives (where DOS's drive letters lie on this host; set them as the DOS
emulator mounts them, so that the paths written are the ones LORD sees):
  --dosbox-conf FILE   the drives of the mount lines in the [autoexec]
                       section of DOSBox's configuration FILE
  --drive X=DIR        drive X: (C to Z) is the host folder DIR; may be given
                       for several drives, and wins over KESTO_DRIVE_X

Environment:
  KESTO_DRIVE_C ... KESTO_DRIVE_Z
                       the host folder of each drive; without any drive
                       setting C: is the host's root /
  KESTO_DOSBOX_CONF    as --dosbox-conf, when that is not given
  KESTO_LOCK_WAIT      seconds to wait for another program's lock of
                       3RDPARTY.DAT before giving up (10 by default)
  NO_COLOR             --check writes no colours (it only does on a terminal)
  TERM                 the terminal the menu is shown in
  COLORTERM            "truecolor" or "24bit": the menu's colours as RGB
  KESTO_PALETTE        "terminal": the menu in the terminal's own 16 colours
  KESTO_CHARSET        "utf8", "cp437" or "ascii": the menu's characters;
                       by default the locale's (LC_ALL, LC_CTYPE, LANG), or
                       CP437 on a BBS terminal

Exit status:
  0    done (--check: no finding is an error)
  1    cannot start (no terminal for the menu, this folder on no drive, an
       unreadable --dosbox-conf); --check: a finding is an error
  2    bad usage
  10   the uninstall deleted the module's files
  40   not a LORD folder (LORD.EXE, LORD.DAT or 3RDPARTY.DAT missing)
  41   Kestrovar is already installed there
  42   Kestrovar is not installed here (no KESTO.CFG in this folder)
  43   Kestrovar's entry is not in 3RDPARTY.DAT
  44   a path DOS can't use, or a 3RDPARTY.DAT that LORD would misread
  45   3RDPARTY.DAT can't be changed safely now (busy, links, owner)
  other  the DOS error code of a run-time error ("Runtime error 005 at ..."),
       or of a file the install can't write or a folder that can't be read,
       found before writing anything
  128+N  ended by signal N
)";
}
