#include "install/check.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "dos/dos_files.h"
#include "dos/dos_path_check.h"
#include "dos/host_fs.h"
#include "dos/medium.h"
#include "dos/whole_writes.h"
#include "install/install_module.h"
#include "install/install_record.h"
#include "install/module_folder.h"
#include "install/registry_check.h"
#include "output/text_layout.h"
#include "runtime/cp437.h"
#include "runtime/error_text.h"
#include "runtime/io_error.h"

namespace {

constexpr const char* kLordFiles[] = {"LORD.EXE", "LORD.DAT", "3RDPARTY.DAT"};

struct Report {
  std::vector<Finding> findings;
  void Add(std::string code, Severity severity, std::string message,
           std::string command = {}, Outcome exit = Outcome::kDone) {
    findings.push_back({std::move(code), severity, std::move(message),
                        std::move(command), exit});
  }
};

// DOS names are CP437; messages are UTF-8.
std::string Dos(std::string_view cp437) { return Cp437ToUtf8(cp437); }

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void CheckDrives(const CheckRequest& request, Report& report) {
  std::vector<DriveSetting> drives = Drives();
  bool any_set = false;
  for (const DriveSetting& d : drives) {
    std::string source = d.source;
    if (request.drives_on_command_line.contains(d.drive)) source = "--drive";
    if (source.empty()) continue;
    any_set = true;
    report.Add("drive", Severity::kNote,
               std::string("drive ") + d.drive + ": is " + d.folder +
                   " (from " + source + ")");
  }
  for (const std::string& line : IgnoredMounts())
    report.Add("dosbox-mount-ignored", Severity::kWarning, line);
  if (!any_set && !drives.empty()) {
    report.Add("no-drive-set", Severity::kWarning,
               "no drive is set, so C: is the host's root /: unless the DOS "
               "emulator mounts the root as C:, name its configuration "
               "(--dosbox-conf) or set KESTO_DRIVE_C to the folder it mounts");
  }
}

// This folder as DOS names it, and the module's command lines to look for:
// the folder as reached, and physically when that differs.
struct Home {
  std::string dir;
  std::vector<std::string> commands;
  bool Matches(const std::string& command) const {
    for (const std::string& c : commands)
      if (c == command) return true;
    return false;
  }
};

// This folder: its DOS name, and whether DOS can run the module from it.
Home CheckHomeDir(Report& report) {
  // The folder as the install writes it: a backslash appended to the DOS
  // name, so that a drive's root is "E:\\" as the entry and record have it.
  const std::string home = CurrentDirectory() + "\\";
  const std::string physical = PhysicalCurrentDirectory() + "\\";
  const std::string host = HostPath(home);
  std::string where = "this folder is " +
                      Dos(WithBackslash(CurrentDirectory())) + " (" + host +
                      ")";
  if (physical != home && physical != "\\")
    where += ", reached through a link; without it " +
             Dos(WithBackslash(PhysicalCurrentDirectory()));
  report.Add("home-dir", Severity::kNote, where);

  DosFolderCheck check = CheckDosFolder(home);
  if (check.fault == DosPathFault::kCaseTwin) {
    report.Add(
        "home-dir-case-twin", Severity::kError,
        "DOS can't tell this folder from its case twin: " + Dos(check.folder) +
            " is " + check.host_folder + ", and beside it is " + check.twin +
            "; rename one of the two");
  } else if (!check.ok()) {
    report.Add("home-dir-unusable", Severity::kError,
               "DOS can't use this folder: " + Dos(check.folder) + " (" +
                   check.host_folder + "): " + check.reason +
                   "; rename it to an 8.3 name such as KESTO, or make an "
                   "8.3-named link to it and start the program from the link");
  }
  if (home.size() > kLongestHomeDir) {
    report.Add("home-dir-too-long", Severity::kError,
               "this folder's DOS name has " + std::to_string(home.size()) +
                   " characters; 3RDPARTY.DAT's lines take at most " +
                   std::to_string(kLongestHomeDir) +
                   " before KESTO.EXE *: move the module to a shorter path");
  }
  if (std::string why = DosNameTooLong(home + "KESTO.EXE", true); !why.empty())
    report.Add("command-too-long-for-dos", Severity::kError,
               "DOS can't run the module's command line: " + Dos(why) +
                   "; move the module to a shorter path");
  if (FindFile("KESTO.EXE").empty() || !CanOpenText("KESTO.EXE")) {
    report.Add("module-program-missing", Severity::kError,
               "KESTO.EXE is not in this folder (" + host +
                   "): LORD would run a program that isn't there; start "
                   "kestocfg from the module's folder",
               {}, Outcome::kNoModuleProgram);
  }
  Home result{home, {home + "KESTO.EXE *"}};
  if (physical != home && physical != "\\")
    result.commands.push_back(physical + "KESTO.EXE *");
  return result;
}

// An install record as found: its bytes, or why it could not be read.
struct RecordFile {
  std::string name;               // DOS name
  std::string shown;              // as the messages name it
  int code = 0;                   // 0, or the DOS code of the failed read
  std::string why;                // why it was not read
  Outcome exit = Outcome::kDone;  // and the exit code it gives
  std::string bytes;
  bool present() const { return code == 0; }
  bool whole() const { return present() && bytes.size() >= kRecordSize; }
  ConfigRecord Decode() const {
    Record r{};
    std::copy(bytes.begin(), bytes.begin() + kRecordSize, r.begin());
    return DecodeConfig(r);
  }
};

// Why the file `f` was not read. A link that is not safe to follow, or a
// file of more than one hard link, may be another's file: nothing of it is
// quoted.
std::string WhyNotRead(const ReadOnlyFile& f) {
  if (f.unsafe_link)
    return "it is a symbolic link that is not safe to follow (it belongs to "
           "neither root, nor this account, nor the owner of what it leads "
           "to), so it is not read";
  if (f.links > 1)
    return "it has " + std::to_string(f.links) +
           " hard links, so it is not read";
  return DosErrorWithCode(f.code);
}

RecordFile ReadRecordFile(std::string name, std::string shown = "") {
  RecordFile f;
  f.name = std::move(name);
  f.shown = std::move(shown);
  ReadOnlyFile file(f.name);
  f.code = file.code != 0 ? file.code : ReadToEnd(file.fd, 0, &f.bytes);
  if (f.code != 0) {
    f.why = file.code != 0 ? WhyNotRead(file) : DosErrorWithCode(f.code);
    f.exit = file.links > 1 ? Outcome::kHardLinked
                            : OutcomeOfDosError(f.code, f.name);
  }
  return f;
}

std::string Shown(const RecordFile& f) {
  return f.name == "KESTO.CFG" ? "KESTO.CFG here" : f.shown;
}

// Reports a record that is missing or too short; true when it is whole.
// `missing` is the finding for a record that is not there.
bool CheckRecordFile(const RecordFile& f, Report& report,
                     const Finding& missing) {
  if (f.code == kFileNotFound) {
    report.findings.push_back(missing);
    return false;
  }
  if (!f.present()) {
    report.Add("record-unreadable", Severity::kError,
               Shown(f) + " can't be read: " + f.why, {}, f.exit);
    return false;
  }
  if (!f.whole()) {
    const bool is_here = f.name == "KESTO.CFG";
    report.Add("record-short", Severity::kError,
               Shown(f) + " has " + Plural(f.bytes.size(), "byte", "bytes") +
                   ", a record has " + std::to_string(kRecordSize) +
                   (is_here ? ": the uninstall would end with run-time error "
                              "100; it is no install record: remove it by "
                              "hand, then check again"
                            : ": it is no install record; the uninstall "
                              "erases it"));
    return false;
  }
  return true;
}

std::string Describe(const ConfigRecord& c) {
  return "LORD folder " + Dos(c.LordDir) + ", module folder " +
         Dos(c.ModuleDir) + ", installed " + Dos(c.InstallDate);
}

// The absolute DOS form of a folder, for comparing two spellings of it.
std::string Absolute(const std::string& dir) {
  return WithBackslash(ToAbsoluteDosName(dir).Text());
}

// Whether this account may make the changes the install (or, once
// installed, the uninstall) will make: each file it writes, each folder it
// makes a file in, and a registry whose owner and links a rewrite keeps.
void CheckWrites(const Home& home, const std::string& lord_dir,
                 const std::string& lord_shown, bool installed,
                 Report& report) {
  const std::string account = AccountName(RunningAccount());
  const char* work = installed ? "the uninstall" : "the install";
  auto folder = [&](const std::string& dir, const std::string& shown) {
    const std::string host = HostFolder(dir);
    if (!IsHostFolder(host) || MayWriteInFolder(host)) return;
    const bool read_only = OnReadOnlyMedium(host);
    report.Add("folder-not-writable", Severity::kError,
               std::string(work) + " makes and removes files in " + shown +
                   " (" + host + "), but " +
                   (read_only ? std::string("it is on a read-only medium")
                              : "the account " + account + " may not") +
                   "; run kestocfg as an account that may, or as root",
               {},
               read_only ? Outcome::kReadOnlyMedium : Outcome::kAccessDenied);
  };
  folder(lord_dir, lord_shown);
  folder(home.dir, Dos(home.dir));

  // The records: the install writes them over, the uninstall erases them.
  for (const std::string& record :
       {lord_dir + "KESTO.CFG", std::string("KESTO.CFG")}) {
    const int code = CheckWritable(record);
    if (code == 0 || code == kFileNotFound || code == kPathNotFound) continue;
    report.Add("record-not-writable", Severity::kError,
               std::string(work) + " changes " + HostPath(record) +
                   ", but it can't be written: " + DosErrorWithCode(code),
               {}, OutcomeOfDosError(code, record));
  }
  const std::string registry = lord_dir + "3RDPARTY.DAT";
  if (int code = CheckWritable(registry);
      code != 0 && code != kFileNotFound && code != kPathNotFound) {
    report.Add("registry-not-writable", Severity::kError,
               std::string(work) + " changes " + lord_shown + "3RDPARTY.DAT (" +
                   HostPath(registry) +
                   "), but it can't "
                   "be written: " +
                   DosErrorWithCode(code),
               {}, OutcomeOfDosError(code, registry));
  }
  DosFile f;
  OpenRead(f, registry);
  if (TakeIoError() == 0) {
    const ReplaceObstacle obstacle = ReplaceObstacleOf(f);
    CloseFile(f);
    TakeIoError();
    if (obstacle.kind != ReplaceObstacle::Kind::kNone) {
      const bool links = obstacle.kind == ReplaceObstacle::Kind::kHardLinks;
      report.Add(
          "registry-not-replaceable",
          installed ? Severity::kError : Severity::kWarning,
          "the uninstall rewrites 3RDPARTY.DAT, but " +
              (links ? "it has " + std::to_string(obstacle.links) +
                           " hard links, which a rewrite would split"
                     : "a rewritten copy could not keep its owner " +
                           obstacle.owner + " and group " + obstacle.group +
                           " as " + account + "; run it as " + obstacle.owner +
                           " or as root"),
          {}, links ? Outcome::kHardLinked : Outcome::kOwnerNotKept);
    }
  }
  if (installed) return;
  const std::string news = lord_dir + "lognow.txt";
  if (int code = CheckWritable(news); code == kFileNotFound) {
    report.Add("news-missing", Severity::kNote,
               "there is no " + lord_shown +
                   "lognow.txt, so the install announces nothing");
  } else if (code != 0) {
    report.Add("news-not-writable", Severity::kWarning,
               lord_shown + "lognow.txt (" + HostPath(news) +
                   ") can't be written: " + DosErrorWithCode(code) +
                   "; the install would announce nothing (or use "
                   "--no-announce)",
               {}, Outcome::kNotAnnounced);
  }
}

// The LORD folder a check looks at, as the phases after the first need it.
struct Lord {
  std::string dir;     // as given or recorded, upper case, with a backslash
  std::string source;  // where it comes from, for the sysop
  std::string shown;   // as DOS names it from anywhere, as records store it
};

// The LORD folder: as given, else as the record here names it; none when
// there is nothing to check.
std::optional<Lord> FindLordDir(const CheckRequest& request,
                                const RecordFile& here, Report& report) {
  Lord lord;
  if (!request.lord_dir.empty()) {
    lord.dir = WithBackslash(UpString(request.lord_dir));
    lord.source = "as given";
    if (lord.dir != WithBackslash(request.lord_dir))
      lord.source += " (" + request.lord_dir + ")";
  } else if (here.whole()) {
    lord.dir = WithBackslash(here.Decode().LordDir);
    lord.source = "as KESTO.CFG here names it";
  } else {
    if (here.code == kFileNotFound) {
      report.Add("not-installed", Severity::kNote,
                 "no KESTO.CFG here, so Kestrovar is not installed from this "
                 "folder; name a LORD folder (kestocfg --check 'C:\\LORD') to "
                 "check it");
    } else {
      CheckRecordFile(here, report, {});
    }
    return std::nullopt;
  }
  return lord;
}

// The LORD folder the record here names is not there: moved, deleted, or
// named under another drive map than this one.
void ReportLordGone(const RecordFile& here, const Home& home, const Lord& lord,
                    const std::string& lord_host, Report& report) {
  const std::optional<EntryUnderThisMap> moved =
      FindEntryUnderThisMap(here.Decode(), home.dir);
  std::string text = "KESTO.CFG here names the LORD folder " + lord.shown +
                     " (" + lord_host + "), which is not there: ";
  if (moved) {
    text +=
        "it was installed under another drive map, and under this one "
        "its entry " +
        Dos(moved->command_line) + " stands in " + Dos(moved->lord_dir) + " (" +
        HostFolder(moved->lord_dir) + "); take it out there";
  } else {
    text +=
        "if the drive map is not the one of the install, set it as the DOS "
        "emulator mounts; if the LORD folder has moved, kestocfg "
        "--uninstall --lord-dir NEW-DIR takes the entry out there; if it "
        "is gone, forget the install";
  }
  report.Add("record-lord-gone", Severity::kError, text,
             moved ? KestocfgCommand({"--uninstall", "--lord-dir",
                                      Dos(moved->lord_dir), "--command-line",
                                      Dos(moved->command_line)})
                   : KestocfgCommand({"--uninstall", "--forget"}),
             Outcome::kNotFound);
}

// Whether DOS can use the LORD folder and reach LORD's files in it; sets
// `lord.shown`. False when the folder the record here names is gone, which
// leaves nothing more to check.
bool CheckLordDir(bool from_record, const RecordFile& here, const Home& home,
                  Lord& lord, Report& report) {
  DosFolderCheck lord_check = CheckDosFolder(lord.dir);
  const std::string& dos_path =
      lord_check.dos_path.empty() ? lord.dir : lord_check.dos_path;
  lord.shown = Dos(dos_path);
  const std::string lord_host = HostFolder(lord.dir);
  report.Add(
      "lord-dir", Severity::kNote,
      "LORD folder " + lord.shown + " (" + lord_host + "), " + lord.source);
  if (from_record && !IsHostFolder(lord_host)) {
    ReportLordGone(here, home, lord, lord_host, report);
    return false;
  }
  if (lord_check.fault == DosPathFault::kCaseTwin) {
    report.Add("lord-dir-case-twin", Severity::kError,
               "DOS can't tell the LORD folder from its case twin: " +
                   Dos(lord_check.folder) + " is " + lord_check.host_folder +
                   ", and beside it is " + lord_check.twin +
                   "; rename one of the two");
  } else if (!lord_check.ok()) {
    report.Add("lord-dir-unusable", Severity::kError,
               "DOS can't use the LORD folder: " + Dos(lord_check.folder) +
                   " (" + lord_check.host_folder + "): " + lord_check.reason +
                   "; rename it to an 8.3 name, or make an 8.3-named link to "
                   "it and name the link",
               {}, Outcome::kUnusable);
  }

  if (std::string why = DosNameTooLong(dos_path + kLongestLordFile, false);
      !why.empty())
    report.Add("lord-dir-too-long-for-dos", Severity::kError,
               "DOS can't open LORD's files: " + Dos(why) +
                   "; move LORD to a shorter path");
  return true;
}

// Whether LORD's own files are there to be read.
void CheckLordFiles(const Lord& lord, Report& report) {
  bool lord_files = true;
  for (const char* name : kLordFiles) {
    DosFile f;
    OpenRead(f, lord.dir + name);
    int code = TakeIoError();
    if (code == 0) {
      CloseFile(f);
      TakeIoError();
      continue;
    }
    lord_files = false;
    report.Add("lord-file-missing", Severity::kError,
               lord.shown + name +
                   (code == kFileNotFound || code == kPathNotFound
                        ? std::string(" is missing")
                        : " can't be read: " + DosErrorWithCode(code)) +
                   ": this is not a LORD folder",
               {}, Outcome::kNotLordFolder);
  }
  if (lord_files)
    report.Add("lord-files", Severity::kNote,
               "LORD.EXE, LORD.DAT and 3RDPARTY.DAT are there");
}

// The registry as found: whether it was read, and the entries named
// Kestrovar in it.
struct RegistryState {
  bool read = false;
  bool entry_here = false;
  bool other_entry = false;
  KestrovarEntries kestrovar;
};

// The registry as LORD reads it, and every entry named Kestrovar in it.
RegistryState CheckRegistry(const Home& home, const Lord& lord,
                            Report& report) {
  RegistryState state;
  ReadOnlyFile registry(lord.dir + "3RDPARTY.DAT");
  RegistryReading reading;
  state.read = registry.code == 0;
  if (registry.unsafe_link || registry.links > 1)
    report.Add(
        "registry-not-read", Severity::kError,
        lord.shown + "3RDPARTY.DAT can't be read: " + WhyNotRead(registry) +
            "; the install and the uninstall refuse it too",
        {}, registry.links > 1 ? Outcome::kHardLinked : Outcome::kAccessDenied);
  if (state.read) {
    DescriptorBytes bytes(registry.fd);
    state.read =
        ReadRegistryAsLord(bytes, home.commands[0], &reading) == 0 &&
        FindKestrovarEntries(bytes, home.commands, &state.kestrovar) == 0;
  }
  if (!state.read) return state;
  const KestrovarEntries& kestrovar = state.kestrovar;
  state.entry_here = kestrovar.ours;
  for (const RegistryFinding& f : reading.findings) {
    // What keeps an install's entry from being read is an error while the
    // module is not installed; otherwise LORD only reads the file in a way
    // its author may not have meant.
    bool blocks =
        !state.entry_here && reading.blocking && *reading.blocking == f;
    report.Add(f.Code(), blocks ? Severity::kError : Severity::kWarning,
               FindingText(f), {},
               blocks ? Outcome::kUnusable : Outcome::kDone);
  }
  if (state.entry_here)
    report.Add("registry-entry", Severity::kNote,
               "3RDPARTY.DAT holds Kestrovar's entry for this folder");
  state.other_entry = kestrovar.other_count > 0;
  for (const std::string& command : kestrovar.others) {
    report.Add(
        "registry-other-entry", Severity::kWarning,
        "3RDPARTY.DAT lists Kestrovar for another folder: " + Dos(command) +
            "; an install from here is refused until it is taken out",
        KestocfgCommand({"--uninstall", "--lord-dir", lord.shown,
                         "--command-line", Dos(command)}),
        Outcome::kAlreadyInstalled);
  }
  if (kestrovar.other_count > kestrovar.others.size()) {
    report.Add(
        "registry-other-entry", Severity::kWarning,
        "3RDPARTY.DAT lists Kestrovar for " +
            std::to_string(kestrovar.other_count - kestrovar.others.size()) +
            " more other folders");
  }
  return state;
}

// Whether the record here names another LORD folder whose registry still
// holds this folder's entry; true when it does, which refuses the install.
bool CheckOtherLord(const std::optional<ConfigRecord>& here_record,
                    const Home& home, const Lord& lord, Report& report) {
  if (!here_record || SameDosFolder(here_record->LordDir, lord.dir))
    return false;
  const std::string other = WithBackslash(here_record->LordDir);
  bool holds = false;
  HoldsKestrovarEntry(other, home.commands, &holds);
  if (!holds) return false;
  report.Add("record-other-lord", Severity::kError,
             "KESTO.CFG here says Kestrovar is installed from this folder "
             "in " +
                 Dos(other) + " (" + HostFolder(other) +
                 "), whose 3RDPARTY.DAT still holds its entry: an install "
                 "into " +
                 lord.shown + " is refused until it is uninstalled there",
             KestocfgCommand({"--uninstall"}), Outcome::kOtherLordHolds);
  return true;
}

// An install the records claim whose entry the registry lacks.
void CheckEntryMissing(const std::optional<ConfigRecord>& here_record,
                       const Home& home, const Lord& lord,
                       const RegistryState& registry, Report& report) {
  if (!registry.read || registry.entry_here) return;
  const std::vector<std::string>& others = registry.kestrovar.others;
  // --forget works once the folder the record names lacks the entry.
  std::string command;
  const std::string recorded =
      here_record ? WithBackslash(here_record->ModuleDir) + "KESTO.EXE *"
                  : std::string();
  if (here_record && SameDosFolder(here_record->LordDir, lord.dir) &&
      std::find(others.begin(), others.end(), recorded) == others.end())
    command = KestocfgCommand({"--uninstall", "--forget"});
  report.Add("registry-entry-missing", Severity::kError,
             "3RDPARTY.DAT holds no entry " + Dos(home.commands[0]) +
                 " named Kestrovar, though KESTO.CFG says it is installed: "
                 "LORD doesn't offer the module; forget the install" +
                 (registry.other_entry
                      ? std::string()
                      : ", or install again (" +
                            KestocfgCommand({"--install", lord.shown}) + ")"),
             command, Outcome::kEntryNotFound);
}

// The install records, here and in the LORD folder: whole, and agreeing
// with each other, with this folder and with the LORD folder.
void CheckRecords(const RecordFile& here, const RecordFile& there,
                  const Home& home, const Lord& lord, bool entry_here,
                  Report& report) {
  // The uninstall needs the record here; the one in the LORD folder it
  // erases when it is there.
  const bool here_whole = CheckRecordFile(
      here, report,
      {"record-missing", Severity::kError,
       "KESTO.CFG here is missing, though 3RDPARTY.DAT holds this folder's "
       "entry: take the entry out with the LORD folder named",
       KestocfgCommand({"--uninstall", "--lord-dir", lord.shown}),
       Outcome::kNotInstalledHere});
  const bool there_whole = CheckRecordFile(
      there, report,
      {"record-missing", Severity::kWarning,
       lord.shown + "KESTO.CFG is missing: the uninstall goes on without it"});
  std::optional<ConfigRecord> record;
  bool agree = true;
  if (here_whole) record = here.Decode();
  if (here_whole && there_whole) {
    ConfigRecord a = here.Decode(), b = there.Decode();
    if (!(a.LordDir == b.LordDir && a.ModuleDir == b.ModuleDir &&
          a.InstallDate == b.InstallDate)) {
      agree = false;
      report.Add("records-disagree", Severity::kError,
                 "the two KESTO.CFG disagree: here " + Describe(a) + "; in " +
                     lord.shown + " " + Describe(b));
    }
  } else if (there_whole) {
    record = there.Decode();
  }
  if (!record) return;
  if (!home.Matches(WithBackslash(record->ModuleDir) + "KESTO.EXE *")) {
    agree = false;
    report.Add("record-module-dir", Severity::kError,
               "KESTO.CFG names the module folder " + Dos(record->ModuleDir) +
                   ", but this folder is " +
                   Dos(WithBackslash(CurrentDirectory())) +
                   ": the module has moved, or the drive map is not the one "
                   "of the install");
  }
  if (Absolute(record->LordDir) != Absolute(lord.dir)) {
    agree = false;
    report.Add("record-lord-dir", Severity::kError,
               "KESTO.CFG names the LORD folder " + Dos(record->LordDir) +
                   ", not " + lord.shown);
  }
  if (agree && here_whole && there_whole && entry_here)
    report.Add("records", Severity::kNote,
               "both KESTO.CFG agree with 3RDPARTY.DAT: " + Describe(*record));
}

}  // namespace

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  return "note";
}

bool AnyError(const std::vector<Finding>& findings) {
  for (const Finding& f : findings)
    if (f.severity == Severity::kError) return true;
  return false;
}

std::vector<Finding> CheckInstallation(const CheckRequest& request) {
  Report report;
  IoCheckingOff unchecked;
  std::string message;
  const bool started = StartDosNames(&message, request.drive_options);
  CheckDrives(request, report);
  if (!started) {
    // With no drives at all the drive settings themselves failed.
    report.Add(Drives().empty() ? "drives-unreadable" : "home-dir-on-no-drive",
               Severity::kError, message, {}, Outcome::kCannotStart);
    return report.findings;
  }
  const Home home = CheckHomeDir(report);

  RecordFile here = ReadRecordFile("KESTO.CFG");
  std::optional<Lord> lord = FindLordDir(request, here, report);
  if (!lord) return report.findings;
  const FolderHold lord_folder(lord->dir);
  if (!CheckLordDir(request.lord_dir.empty(), here, home, *lord, report))
    return report.findings;
  CheckLordFiles(*lord, report);
  const RegistryState registry = CheckRegistry(home, *lord, report);

  // The install records, in this folder and in the LORD folder.
  RecordFile there =
      ReadRecordFile(lord->dir + "KESTO.CFG", lord->shown + "KESTO.CFG");
  const bool installed = registry.entry_here || here.present();
  CheckWrites(home, lord->dir, lord->shown, installed, report);
  if (!installed) {
    report.Add(
        "not-installed", Severity::kNote,
        "Kestrovar is not installed in " + lord->shown + " from this folder");
    return report.findings;
  }
  std::optional<ConfigRecord> here_record;
  if (here.whole()) here_record = here.Decode();
  if (CheckOtherLord(here_record, home, *lord, report)) return report.findings;
  CheckEntryMissing(here_record, home, *lord, registry, report);
  CheckRecords(here, there, home, *lord, registry.entry_here, report);
  return report.findings;
}
