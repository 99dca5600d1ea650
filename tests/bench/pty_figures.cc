// The terminal figures of kestocfg, measured on the whole program in a
// pseudo-terminal (80x25, TERM=xterm-256color) beside their references in
// the same run. Prints one row of the benchmark table per figure:
//   | figure | measured | reference | ratio | target |
//
//   pty_figures KESTOCFG BARE_NCURSES [--runs N] [--only FIGURE]
//               [--entries N] [--sparse-mb N] [--check]
//
// --entries sets the size of the registry of the install road (1,000,000),
// --sparse-mb that of the sparse registry its memory is measured on (1024).
//
// BARE_NCURSES is tests/bench/bare_ncurses.c built: a program that draws one
// line with ncurses and waits for a key (Esc after ncurses's default delay).
// With --check, a road the program does not take as expected fails (exit
// 1); the figures themselves never fail.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/bench/cell_diff_ideal.h"
#include "tests/support/pty_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vt_emulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kLimit{10000};
constexpr milliseconds kQuiet{150};

struct Failed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads until 1-based `row` starts with `text`; Failed when it never does.
void WaitForRow(PtyProcess& p, int row, const std::string& text) {
  if (!p.ReadUntil(
          [&](const std::string& all) {
            return RowOf(Played(all), row).starts_with(text);
          },
          kLimit))
    throw Failed("row " + std::to_string(row) + " never showed \"" + text +
                 "\"");
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
  double median = 0, min = 0, max = 0;
};

Stats StatsOf(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Spread(const Stats& s, int decimals, const std::string& unit) {
  return "median " + Fixed(s.median, decimals) + unit + " (min " +
         Fixed(s.min, decimals) + ", max " + Fixed(s.max, decimals) + ")";
}

void Row(const std::string& figure, const std::string& measured,
         const std::string& reference, const std::string& ratio,
         const std::string& target) {
  std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(),
              reference.c_str(), ratio.c_str(), target.c_str());
  std::fflush(stdout);
}

// The bytes a renderer that knows nothing of what is shown sends for the
// screen: the cursor home, every row placed, every cell's glyph, and the
// colours wherever they change.
std::size_t NaiveRedrawBytes(const VtEmulator& term) {
  std::string out = "\x1b[H";
  std::optional<VtCell> pen;
  for (int r = 0; r < 25; ++r) {
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    for (int c = 0; c < 80; ++c) {
      VtCell cell = term.At(r, c);
      VtCell style = cell;
      style.ch = 0;
      if (!pen || *pen != style) {
        // In the forms the program's own colours take: 16 colours, then
        // the 256-colour palette.
        auto color = [](int n, int base, int bright) {
          if (n < 0) return std::to_string(base + 9);
          if (n < 16) return std::to_string((n < 8 ? base : bright) + n % 8);
          return std::to_string(base + 8) + ";5;" + std::to_string(n);
        };
        out += "\x1b[0;" + color(cell.fg, 30, 90) + ";" +
               color(cell.bg, 40, 100) + "m";
        pen = style;
      }
      char32_t ch = cell.ch;
      if (ch < 0x80) {
        out += static_cast<char>(ch);
      } else if (ch < 0x800) {
        out += "xx";
      } else {
        out += "xxx";
      }
    }
  }
  return out.size();
}

struct Setup {
  std::string program, bare;
  int runs = 9;
  int entries = 1000000;       // of the registry of the install road
  long long sparse_mb = 1024;  // of the sparse registry of the memory figure
  TempDir drive;
  std::string module;  // the folder the program starts from
};

PtyStart ProgramStart(const Setup& s, std::vector<std::string> argv = {}) {
  if (argv.empty()) argv = {s.program};
  return PtyStart{
      .argv = argv, .cwd = s.module, .env = {{"KESTO_DRIVE_C", s.drive.path}}};
}

constexpr char kPrompt[] = "                    Your Choice: ";

void WaitForMenu(PtyProcess& p) {
  WaitForRow(p, 9, kPrompt);
  p.ReadUntilQuiet(kQuiet, kLimit);
}

// From the menu into the field editor; the install screen's bytes.
std::size_t EnterField(PtyProcess& p) {
  const std::size_t before = p.output().size();
  p.Write("i");
  WaitForRow(p, 7, "Directory: C:\\LORD");
  p.ReadUntilQuiet(kQuiet, kLimit);
  return p.output().size() - before;
}

// From the field editor (Esc) to the pause and back to the menu.
void LeaveField(PtyProcess& p) {
  p.Write("\x1b");
  WaitForRow(p, 15, "<MORE>");
  p.Write(" ");
  WaitForMenu(p);
}

void End(PtyProcess& p) {
  p.Write("e");
  if (!p.WaitExit(kLimit)) throw Failed("the program did not end after E");
}

// --- The figures -----------------------------------------------------------

// Reads until some row holds `text`; Failed when none does.
void WaitForText(PtyProcess& p, const std::string& text) {
  if (!p.ReadUntil(
          [&](const std::string& all) {
            VtEmulator t = Played(all);
            for (int row = 1; row <= 25; ++row)
              if (RowOf(t, row).find(text) != std::string::npos) return true;
            return false;
          },
          kLimit))
    throw Failed("the screen never showed \"" + text + "\"");
}

// Reads until some row holds `text` and the program is quiet.
void WaitForQuietText(PtyProcess& p, const std::string& text) {
  WaitForText(p, text);
  p.ReadUntilQuiet(kQuiet, kLimit);
}

// A LORD game on a drive of its own, with the module's folder DOORS/KESTO
// and its KESTO.EXE.
struct Game {
  TempDir drive;
  std::string lord = drive.path + "/LORD";
  std::string module = drive.path + "/DOORS/KESTO";
  std::string registry = lord + "/3RDPARTY.DAT";
  off_t size = 0;  // of the registry as laid out

  Game() {
    std::filesystem::create_directories(module);
    std::ofstream(module + "/KESTO.EXE").flush();
    std::filesystem::create_directories(lord);
    for (const char* name : {"/LORD.EXE", "/LORD.DAT", "/lognow.txt"})
      std::ofstream(lord + name).flush();
  }
  void Measure() { size = std::filesystem::file_size(registry); }
  // Takes the install back: the registry cut to its old length, the records
  // gone.
  void Restore() const {
    if (truncate(registry.c_str(), size) != 0)
      throw Failed("the registry could not be put back");
    std::filesystem::remove(lord + "/KESTO.CFG");
    std::filesystem::remove(module + "/KESTO.CFG");
  }
};

PtyStart GameStart(const Setup& s, const Game& g) {
  return PtyStart{.argv = {s.program},
                  .cwd = g.module,
                  .env = {{"KESTO_DRIVE_C", g.drive.path}}};
}

// Fails when `bytes` played on `term` do not show what `want` shows: a
// reference that does not reach the screen would be no reference.
void CheckShows(VtEmulator term, const std::string& bytes,
                const VtEmulator& want, const std::string& step) {
  term.Feed(bytes);
  bool same = term.errors().empty() && term.row() == want.row() &&
              term.col() == want.col();
  for (int r = 0; r < want.rows() && same; ++r)
    for (int c = 0; c < want.cols() && same; ++c)
      same = ideal::Looks(term.At(r, c), want.At(r, c));
  if (!same) throw Failed("the ideal's bytes for \"" + step + "\" miss");
}

// The menu road, frame by frame: the bytes sent against the ideal of a
// cell-diff model (tests/bench/cell_diff_ideal.h) for the same change of
// screen as the terminal shows it.
void MenuRoad(Setup& s) {
  struct Step {
    const char* name;
    const char* keys;
    std::function<void(PtyProcess&)> wait;
  };
  const Step steps[] = {
      {"start-up to the menu", "", WaitForMenu},
      {"I: the install screen", "i",
       [](PtyProcess& p) { WaitForQuietText(p, "Directory: C:\\LORD"); }},
      {"Enter: the listing of 50 entries", "\r",
       [](PtyProcess& p) { WaitForQuietText(p, "[Y]"); }},
      {"Enter: the announcement, the pause", "\r",
       [](PtyProcess& p) { WaitForQuietText(p, "<MORE>"); }},
      {"a key at the pause: the menu", " ", WaitForMenu},
  };
  constexpr int kSteps = std::size(steps);
  std::vector<double> ours[kSteps], ideal[kSteps];
  int worst_frame = -1;
  double worst = 0;
  // 50 modules, each name in three colours.
  Game g;
  {
    std::ofstream registry(g.registry, std::ios::binary);
    registry << ";IGM list\r\n";
    for (int i = 1; i <= 50; ++i)
      registry << "C:\\DOORS\\MOD" << i << "\\MOD" << i
               << ".EXE *\r\n`2Module `0" << i << " `3of the list\r\n";
  }
  g.Measure();
  for (int run = 0; run < std::max(1, s.runs / 3); ++run) {
    g.Restore();
    PtyProcess p(GameStart(s, g));
    for (int i = 0; i < kSteps; ++i) {
      const std::string before = p.output();
      p.Write(steps[i].keys);
      steps[i].wait(p);
      const std::string& after = p.output();
      ideal::View from;
      std::size_t setup = 0;
      VtEmulator shown = Played(before);
      if (i == 0) {
        // What comes before the first frame (the alternate screen, the
        // cursor saved, the keypad) the ideal sends too.
        setup = after.find("\x1b(B\x1b[m");
        if (setup == std::string::npos) setup = 0;
        // Cells not known: the ideal may not count on them.
        shown.Fill(VtCell{U'?', 3, 5});
      } else {
        from = ideal::ViewOf(shown);
      }
      const VtEmulator target = Played(after);
      const std::string text = ideal::FrameText(from, ideal::ViewOf(target));
      CheckShows(shown, text, target, steps[i].name);
      const double o = static_cast<double>(after.size() - before.size());
      const double id = static_cast<double>(setup + text.size());
      ours[i].push_back(o);
      ideal[i].push_back(id);
    }
    End(p);
  }
  double sum_ours = 0, sum_ideal = 0;
  for (int i = 0; i < kSteps; ++i) {
    const double o = StatsOf(ours[i]).median, id = StatsOf(ideal[i]).median;
    sum_ours += o;
    sum_ideal += id;
    if (o / id > worst) worst = o / id, worst_frame = i;
    Row(std::string("menu road, bytes of the frame ") + steps[i].name,
        Fixed(o, 0) + " B", "cell-diff ideal: " + Fixed(id, 0) + " B",
        Fixed(o / id, 2) + "×", "≤ 1.2×");
  }
  Row("menu road, bytes of all its frames", Fixed(sum_ours, 0) + " B",
      "cell-diff ideal: " + Fixed(sum_ideal, 0) + " B",
      Fixed(sum_ours / sum_ideal, 2) + "×",
      "≤ 1.2× (worst frame: " + std::string(steps[worst_frame].name) + ")");
}

void TypedCharacters(Setup& s) {
  PtyProcess p(ProgramStart(s));
  WaitForMenu(p);
  EnterField(p);
  std::vector<double> bytes;
  for (int i = 0; i < s.runs; ++i) {
    p.Write("x");
    bytes.push_back(
        static_cast<double>(p.ReadUntilQuiet(kQuiet, kLimit).size()));
  }
  if (RowOf(Played(p.output()), 7).find("C:\\LORDx") == std::string::npos)
    throw Failed("the typed characters did not show in the field");
  LeaveField(p);
  End(p);
  const Stats st = StatsOf(bytes);
  Row("bytes for one typed character in the field editor", Spread(st, 0, " B"),
      "the character itself: 1 B", Fixed(st.median, 2) + "×",
      "≤ 2 B, in 1 `write()`");
}

void MenuToInstall(Setup& s) {
  std::vector<double> ours, naive;
  for (int i = 0; i < std::max(1, s.runs / 3); ++i) {
    PtyProcess p(ProgramStart(s));
    WaitForMenu(p);
    ours.push_back(static_cast<double>(EnterField(p)));
    naive.push_back(static_cast<double>(NaiveRedrawBytes(Played(p.output()))));
    LeaveField(p);
    End(p);
  }
  const Stats o = StatsOf(ours), n = StatsOf(naive);
  Row("menu → install screen, bytes", Fixed(o.median, 0) + " B",
      "a naive redraw of all 2000 cells: " + Fixed(n.median, 0) + " B",
      Fixed(o.median / n.median, 2) + "×", "≤ 0.15×");
}

// The time from Esc typed to the first byte of the answer.
double EscLatencyMs(PtyProcess& p) {
  const std::size_t before = p.output().size();
  const auto t0 = Clock::now();
  p.Write("\x1b");
  if (!p.ReadUntil([&](const std::string& all) { return all.size() > before; },
                   kLimit))
    throw Failed("no answer to Esc");
  return Ms(Clock::now() - t0);
}

// Counts of a key split 20 ms after its Esc.
struct Splits {
  int decoded = 0;
  int late = 0;  // came over 22 ms apart: such a run tells nothing
};

// Types Esc, 20 ms, `rest`; counts it decoded when `right` holds of the
// screen afterwards (a busy machine may sleep longer than asked).
void SplitAfterEsc(PtyProcess& p, const std::string& rest,
                   const std::function<bool(const VtEmulator&)>& right,
                   Splits& count) {
  const auto t = Clock::now();
  p.Write("\x1b");
  std::this_thread::sleep_for(milliseconds(20));
  const double gap = Ms(Clock::now() - t);
  p.Write(rest);
  p.ReadUntilQuiet(kQuiet, kLimit);
  if (gap > 22) {
    ++count.late;
  } else if (right(Played(p.output()))) {
    ++count.decoded;
  }
}

std::string SplitsText(const Splits& count, int runs, const std::string& as) {
  return "decoded as " + as + " in " + std::to_string(count.decoded) + " of " +
         std::to_string(runs - count.late) + " runs" +
         (count.late > 0 ? " (" + std::to_string(count.late) +
                               " more came over 22 ms apart, not counted)"
                         : std::string());
}

void Escape(Setup& s) {
  std::vector<double> ours, bare;
  Splits sequence, alt;
  PtyProcess p(ProgramStart(s));
  WaitForMenu(p);
  for (int i = 0; i < s.runs; ++i) {
    EnterField(p);
    p.Write("ab");
    p.ReadUntilQuiet(kQuiet, kLimit);
    const VtEmulator typed = Played(p.output());
    const int col = typed.col();
    const std::string row = RowOf(typed, 7);
    auto field_open = [](const VtEmulator& t) {
      return !RowOf(t, 8).starts_with("File NOT");
    };
    // A cursor key whose bytes come 20 ms apart is still the key (Left),
    // not an Esc that ends the field.
    SplitAfterEsc(
        p, "[D",
        [&](const VtEmulator& t) {
          return t.col() == col - 1 && field_open(t);
        },
        sequence);
    // Alt with a letter the same way: Alt-Q, which does nothing in the
    // field, not an Esc that ends it and a q.
    SplitAfterEsc(
        p, "q",
        [&](const VtEmulator& t) {
          return RowOf(t, 7) == row && field_open(t);
        },
        alt);
    ours.push_back(EscLatencyMs(p));
    WaitForRow(p, 15, "<MORE>");
    p.Write(" ");
    WaitForMenu(p);
  }
  End(p);
  for (int i = 0; i < s.runs; ++i) {
    PtyProcess b(PtyStart{.argv = {s.bare}});
    WaitForRow(b, 1, "Press a key");
    b.ReadUntilQuiet(kQuiet, kLimit);
    bare.push_back(EscLatencyMs(b));
    if (!b.WaitExit(kLimit)) throw Failed("the bare program did not end");
  }
  const Stats o = StatsOf(ours), r = StatsOf(bare);
  Row("Esc answered in the field editor", Spread(o, 1, " ms"),
      "bare ncurses program, its default delay: " + Fixed(r.median, 1) + " ms",
      Fixed(o.median / r.median, 2) + "×", "≤ 30 ms");
  Row("a key sequence split 20 ms after its Esc",
      SplitsText(sequence, s.runs, "its key"), "—", "—", "every run");
  Row("Alt with a letter split 20 ms after its Esc",
      SplitsText(alt, s.runs, "Alt with it"), "—", "—", "every run");
}

void StartUp(Setup& s) {
  std::vector<double> ours, bare, ours_cpu, bare_cpu;
  for (int i = 0; i < s.runs; ++i) {
    {
      const auto t0 = Clock::now();
      PtyProcess p(ProgramStart(s));
      if (!p.ReadUntil(
              [](const std::string& all) {
                VtEmulator t = Played(all);
                return RowOf(t, 9).starts_with(kPrompt) && t.row() == 8 &&
                       t.col() == 33;
              },
              kLimit))
        throw Failed("the menu was never drawn");
      ours.push_back(Ms(Clock::now() - t0));
      End(p);
      ours_cpu.push_back(p.cpu_time().count() / 1000.0);
    }
    {
      const auto t0 = Clock::now();
      PtyProcess b(PtyStart{.argv = {s.bare}});
      WaitForRow(b, 1, "Press a key");
      bare.push_back(Ms(Clock::now() - t0));
      b.Write(" ");
      if (!b.WaitExit(kLimit)) throw Failed("the bare program did not end");
      bare_cpu.push_back(b.cpu_time().count() / 1000.0);
    }
  }
  const Stats o = StatsOf(ours), r = StatsOf(bare);
  Row("start-up to the menu drawn", Spread(o, 2, " ms"),
      "bare ncurses program drawing one line: " + Spread(r, 2, " ms"),
      Fixed(o.median / r.median, 2) + "×", "≤ 1.2×");
  const Stats oc = StatsOf(ours_cpu), rc = StatsOf(bare_cpu);
  Row("processor time of a run from start to the menu and out",
      Spread(oc, 2, " ms"),
      "bare ncurses program, start to one line and out: " +
          Spread(rc, 2, " ms"),
      Fixed(oc.median / rc.median, 2) + "×", "—");
}

// Every write() the program makes, through strace: the writes between two
// waits (a key read or a pause) make one frame.
void WritesPerFrame(Setup& s) {
  if (system("command -v strace >/dev/null 2>&1") != 0) {
    Row("`write()` calls per frame (any screen change)", "not measured",
        "strace is not installed", "—", "exactly 1");
    return;
  }
  const std::string log = s.drive.path + "/strace.log";
  {
    PtyProcess p(ProgramStart(
        s, {"/usr/bin/env", "strace", "-qq", "-o", log, "-e",
            "trace=read,write,poll,ppoll,pselect6,select", s.program}));
    WaitForMenu(p);
    EnterField(p);
    for (const char* key : {"a", "b", "c", "\x7f", "\x1b[D", "\x1b[C"}) {
      p.Write(key);
      p.ReadUntilQuiet(kQuiet, kLimit);
    }
    LeaveField(p);
    End(p);
  }
  std::ifstream in(log);
  std::string line;
  int frames = 0, most = 0, in_frame = 0;
  auto close_frame = [&] {
    if (in_frame > 0) ++frames;
    most = std::max(most, in_frame);
    in_frame = 0;
  };
  while (std::getline(in, line)) {
    if (line.starts_with("write(1,")) {
      ++in_frame;
    } else {
      close_frame();
    }
  }
  close_frame();
  if (frames == 0) throw Failed("strace saw no frame");
  Row("`write()` calls per frame (any screen change)",
      "at most " + std::to_string(most) + " in each of " +
          std::to_string(frames) + " frames",
      "—", "—", "exactly 1");
}

// --- The install road on a large registry -----------------------------------

// `entries` entries of about 58 bytes with a comment line every 100, as
// tests/bench/registry.sh makes them, without Kestrovar.
void WriteLargeRegistry(Game& g, int entries) {
  std::string text = ";Third-party modules of this game\r\n";
  char line[128];
  std::ofstream out(g.registry, std::ios::binary);
  for (int i = 0; i < entries; ++i) {
    if (i % 100 == 0) {
      std::snprintf(line, sizeof line, ";Modules from %d on\r\n", i);
      text += line;
    }
    std::snprintf(
        line, sizeof line,
        "C:\\DOORS\\M%07d\\MODULE.EXE *\r\n`2Module `0number %07d\r\n", i, i);
    text += line;
    if (text.size() > (1 << 20)) {
      out << text;
      text.clear();
    }
  }
  out << text;
  out.close();
  g.Measure();
}

// A registry of `mb` MB that takes no disk: a comment line that is a hole,
// then one entry.
void WriteSparseRegistry(Game& g, long long mb) {
  const std::string tail = "\r\nC:\\DOORS\\BARAK\\BARAK.EXE *\r\nBarak\r\n";
  { std::ofstream(g.registry, std::ios::binary) << ";"; }
  const off_t hole = static_cast<off_t>(mb << 20) - tail.size();
  if (truncate(g.registry.c_str(), hole) != 0)
    throw Failed("no sparse registry could be made");
  std::ofstream(g.registry, std::ios::binary | std::ios::app) << tail;
  g.Measure();
}

struct RoadRun {
  double ms = 0;    // from Enter on the directory to the announce question
  long rss_kb = 0;  // the program's peak
};

// One install from the menu into game `g`, answering N to the announcement.
RoadRun InstallRoadOnce(const Setup& s, const Game& g) {
  g.Restore();
  PtyProcess p(GameStart(s, g));
  WaitForMenu(p);
  EnterField(p);
  const auto t0 = Clock::now();
  p.Write("\r");
  WaitForText(p, "daily happenings? [Y]");
  RoadRun run{.ms = Ms(Clock::now() - t0)};
  p.Write("n");
  WaitForText(p, "<MORE>");
  p.Write(" ");
  WaitForMenu(p);
  End(p);
  run.rss_kb = p.max_rss_kb();
  return run;
}

// The least an install must do: read the registry (in 1 MB blocks), append
// the entry and sync it.
double FloorOnce(const Game& g) {
  g.Restore();
  const auto t0 = Clock::now();
  const int fd = open(g.registry.c_str(), O_RDWR | O_APPEND);
  if (fd < 0) throw Failed("the registry does not open");
  std::vector<char> block(1 << 20);
  while (read(fd, block.data(), block.size()) > 0) {
  }
  const std::string entry = "C:\\DOORS\\KESTO\\KESTO.EXE *\r\nKestrovar\r\n";
  const bool ok = write(fd, entry.data(), entry.size()) ==
                      static_cast<ssize_t>(entry.size()) &&
                  fsync(fd) == 0;
  close(fd);
  if (!ok) throw Failed("the entry could not be appended");
  const double ms = Ms(Clock::now() - t0);
  g.Restore();
  return ms;
}

void InstallRoad(Setup& s) {
  Game large;
  WriteLargeRegistry(large, s.entries);
  InstallRoadOnce(s, large);  // a warm-up, as the reference's
  FloorOnce(large);
  std::vector<double> ours, floor, large_rss;
  for (int i = 0; i < s.runs; ++i) {
    const RoadRun run = InstallRoadOnce(s, large);
    ours.push_back(run.ms);
    large_rss.push_back(static_cast<double>(run.rss_kb));
    floor.push_back(FloorOnce(large));
  }
  const Stats o = StatsOf(ours), f = StatsOf(floor);
  const std::string registry = std::to_string(s.entries) + "-entry registry (" +
                               std::to_string(large.size >> 20) + " MB)";
  Row("install road on a " + registry +
          ": Enter on the directory to the announce question",
      Spread(o, 1, " ms"),
      "read + append + fsync of the same file: " + Spread(f, 1, " ms"),
      Fixed(o.median / f.median, 2) + "×", "≤ 3×");

  // Peak memory of the same road on a small and on a sparse registry.
  Game small, sparse;
  {
    std::string text = ";IGM list\r\n";
    while (text.size() < 1000)
      text += "C:\\DOORS\\BARAK\\BARAK.EXE *\r\n`2Barak's `0House\r\n";
    std::ofstream(small.registry, std::ios::binary) << text;
    small.Measure();
  }
  WriteSparseRegistry(sparse, s.sparse_mb);
  std::vector<double> small_rss, sparse_rss;
  for (int i = 0; i < s.runs; ++i) {
    small_rss.push_back(static_cast<double>(InstallRoadOnce(s, small).rss_kb));
    sparse_rss.push_back(
        static_cast<double>(InstallRoadOnce(s, sparse).rss_kb));
  }
  const Stats sm = StatsOf(small_rss), lg = StatsOf(large_rss),
              sp = StatsOf(sparse_rss);
  const std::string small_text =
      "the same road on a " + std::to_string(small.size) +
      "-byte registry: " + Fixed(sm.median, 0) + " kB";
  Row("peak RSS of that road on the " + registry, Fixed(lg.median, 0) + " kB",
      small_text, Fixed(lg.median / sm.median, 2) + "×", "≤ 1.1×, ≤ 8 MB");
  Row("peak RSS of that road on a sparse " + std::to_string(s.sparse_mb) +
          " MB registry",
      Fixed(sp.median, 0) + " kB", small_text,
      Fixed(sp.median / sm.median, 2) + "×", "≤ 1.1×, ≤ 8 MB");
}

// --- The uninstall's road on a large registry ------------------------------

// Puts `from` in place of `to`, synced, so that no run pays for another's
// writes.
void CopySynced(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to,
                             std::filesystem::copy_options::overwrite_existing);
  const int fd = open(to.c_str(), O_RDONLY);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced) throw Failed("a copy could not be synced");
}

// The installed game `g` as it was saved below `saved`.
void RestoreInstalled(const Game& g, const std::string& saved) {
  CopySynced(saved + "/3RDPARTY.DAT", g.registry);
  CopySynced(saved + "/LORD.CFG", g.lord + "/KESTO.CFG");
  CopySynced(saved + "/HOME.CFG", g.module + "/KESTO.CFG");
}

// One uninstall from the menu: the time from Y at its question to "Done."
// on the screen.
double UninstallRoadOnce(const Setup& s, const Game& g,
                         const std::string& saved) {
  RestoreInstalled(g, saved);
  PtyProcess p(PtyStart{.argv = {s.program},
                        .cwd = g.module,
                        .env = {{"KESTO_DRIVE_C", g.drive.path}}});
  WaitForMenu(p);
  p.Write("u");
  WaitForText(p, "uninstall The Kestrovar [N]?");
  p.ReadUntilQuiet(kQuiet, kLimit);
  const auto t0 = Clock::now();
  p.Write("y");
  WaitForText(p, "remove.....Done.");
  const double ms = Ms(Clock::now() - t0);
  WaitForText(p, "<MORE>");
  p.Write(" ");
  WaitForText(p, "Please Choose [N]?");
  p.Write("n");
  WaitForMenu(p);
  End(p);
  return ms;
}

// What cp + fsync + mv do: a copy of the registry beside it in the kernel,
// synced, renamed over it.
double CopySyncMoveOnce(const Game& g, const std::string& saved) {
  RestoreInstalled(g, saved);
  const std::string copy = g.lord + "/copy";
  const auto t0 = Clock::now();
  const int in = open(g.registry.c_str(), O_RDONLY);
  const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && out >= 0;
  while (ok) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
  }
  ok = ok && fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  ok = ok && rename(copy.c_str(), g.registry.c_str()) == 0;
  if (!ok) throw Failed("cp + fsync + mv failed");
  return Ms(Clock::now() - t0);
}

void UninstallRoad(Setup& s) {
  Game g;
  WriteLargeRegistry(g, s.entries);
  InstallRoadOnce(s, g);  // the entry and both records, as an install makes
  const std::string saved = g.drive.path + "/saved";
  std::filesystem::create_directories(saved);
  CopySynced(g.registry, saved + "/3RDPARTY.DAT");
  CopySynced(g.lord + "/KESTO.CFG", saved + "/LORD.CFG");
  CopySynced(g.module + "/KESTO.CFG", saved + "/HOME.CFG");
  UninstallRoadOnce(s, g, saved);  // a warm-up, as the reference's
  CopySyncMoveOnce(g, saved);
  std::vector<double> ours, reference;
  for (int i = 0; i < s.runs; ++i) {
    ours.push_back(UninstallRoadOnce(s, g, saved));
    reference.push_back(CopySyncMoveOnce(g, saved));
  }
  const Stats o = StatsOf(ours), r = StatsOf(reference);
  Row("uninstall road on a " + std::to_string(s.entries) +
          "-entry registry: Y at its question to \"Done.\"",
      Spread(o, 1, " ms"),
      "cp + fsync + mv of the same file: " + Spread(r, 1, " ms"),
      Fixed(o.median / r.median, 2) + "×", "—");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: pty_figures KESTOCFG BARE_NCURSES [--runs N] "
        "[--only typed|writes|install|esc|startup|road|registry|uninstall] "
        "[--entries N] [--sparse-mb N] [--check]\n");
    return 2;
  }
  Setup s;
  s.program = std::filesystem::absolute(argv[1]).string();
  s.bare = std::filesystem::absolute(argv[2]).string();
  bool check = false;
  std::string only;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      s.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--entries" && i + 1 < argc) {
      s.entries = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--sparse-mb" && i + 1 < argc) {
      s.sparse_mb = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--check") {
      check = true;
    } else {
      std::fprintf(stderr, "pty_figures: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  s.module = s.drive.path + "/DOORS/KESTO";
  std::filesystem::create_directories(s.module);
  std::ofstream(s.module + "/KESTO.EXE").flush();
  int failures = 0;
  const std::pair<const char*, void (*)(Setup&)> figures[] = {
      {"typed", TypedCharacters}, {"writes", WritesPerFrame},
      {"install", MenuToInstall}, {"esc", Escape},
      {"startup", StartUp},       {"road", MenuRoad},
      {"registry", InstallRoad},  {"uninstall", UninstallRoad}};
  for (auto [name, figure] : figures) {
    if (!only.empty() && only != name) continue;
    try {
      figure(s);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pty_figures: %s\n", e.what());
      ++failures;
    }
  }
  return check && failures > 0 ? 1 : 0;
}
