// The terminal's key modes on a recorded pseudo-terminal: keypad mode and
// xterm's Esc-prefixed Alt asked for at the start and given back on every
// way out, the keys of a terminal in and out of keypad mode, Alt with a
// letter in each form it comes in, and the screen left at the end where the
// terminal has no alternate screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "install/install_record.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/pty_process.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/vt_emulator.h"

namespace {

using std::chrono::milliseconds;

constexpr char kKeypadOn[] = "\x1b[?1h\x1b=";

// The program on a pseudo-terminal of `term`, from the module folder of a
// LORD game.
struct ModesRun : LordTree, PtySession {
  explicit ModesRun(const std::string& term,
                    std::map<std::string, std::string> env = {}) {
    env["TERM"] = term;
    env["KESTO_DRIVE_C"] = root;
    start = PtyStart{.argv = {KESTOCFG_BINARY},
                     .cwd = root + "/DOORS/KESTO",
                     .env = std::move(env)};
    quiet_after_end = milliseconds(50);
  }
  void Start() { pty = std::make_unique<PtyProcess>(start); }

  PtyStart start;
};

TEST(TerminalModes, KeypadModeAndAltAsEscAreGivenBackOnEveryWayOut) {
  struct Road {
    const char* name;
    std::function<void(ModesRun&)> before;  // sets the game up
    std::function<void(ModesRun&)> end;     // from the menu to the end
    std::function<bool(int status)> ended_right;
  };
  auto exited = [](int code) {
    return [code](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == code; };
  };
  auto signal_end = [](int signo) {
    return
        [signo](ModesRun& run) { ASSERT_EQ(kill(run.pty->pid(), signo), 0); };
  };
  const Road roads[] = {
      {"exit through the menu", [](ModesRun&) {},
       [](ModesRun& run) { run.pty->Write("e"); }, exited(0)},
      {"exit 10 after the module's files are gone",
       [](ModesRun& run) {
         LayOutInstalled(run.root);
         run.Write("DOORS/KESTO/KESTO.EXE", "exe");
       },
       [](ModesRun& run) {
         run.pty->Write("u");
         ASSERT_TRUE(run.Shows(6, "Are you sure"));
         run.pty->Write("y");
         ASSERT_TRUE(run.Shows(11, "<MORE>"));
         run.pty->Write("x");
         ASSERT_TRUE(run.Shows(15, "Please Choose [N]? "));
         run.pty->Write("y");
       },
       exited(10)},
      {"a run-time error",
       [](ModesRun& run) { run.Write("DOORS/KESTO/KESTO.CFG", ""); },
       [](ModesRun& run) {
         run.pty->Write("u");
         ASSERT_TRUE(run.Shows(6, "Are you sure"));
         run.pty->Write("y");
       },
       exited(100)},
      {"SIGTERM", [](ModesRun&) {}, signal_end(SIGTERM), exited(128 + SIGTERM)},
      {"SIGSEGV", [](ModesRun&) {}, signal_end(SIGSEGV),
       [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGSEGV; }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ModesRun run("xterm-256color");
    road.before(run);
    run.Start();
    ASSERT_TRUE(run.Shows(9, kMenuPrompt));
    const std::string at_menu = run.pty->output();
    ASSERT_NO_FATAL_FAILURE(road.end(run));
    const int status = run.Ended();
    EXPECT_TRUE(road.ended_right(status)) << "status " << status;

    // On a terminal where the user had Esc-prefixed Alt off, and on one
    // where it was on: while the menu shows, keypad mode and Esc-prefixed
    // Alt; at the end each as it was.
    for (bool users_meta : {false, true}) {
      SCOPED_TRACE(users_meta ? "user's metaSendsEscape on" : "off");
      VtEmulator term(25, 80);
      term.set_meta_sends_escape(users_meta);
      term.Feed(at_menu);
      EXPECT_TRUE(term.application_cursor());
      EXPECT_TRUE(term.application_keypad());
      EXPECT_TRUE(term.meta_sends_escape());
      term.Feed(run.pty->output().substr(at_menu.size()));
      EXPECT_FALSE(term.application_cursor());
      EXPECT_FALSE(term.application_keypad());
      EXPECT_EQ(term.meta_sends_escape(), users_meta);
      EXPECT_TRUE(term.errors().empty()) << term.errors().front();
    }
  }
}

TEST(TerminalModes, StsKeysInAndOutOfKeypadModeActAsTheirKeys) {
  if (!TerminfoHas("st-256color"))
    GTEST_SKIP() << "no terminfo entry for st-256color (Debian's ncurses-term "
                    "has it)";
  // What st sends for each key outside keypad mode and in it. Each is
  // pressed in "abcd" with the cursor on the "c", then "xy" is typed; a key
  // that ends the edit has the folder looked for instead. The keys that end
  // it come last.
  struct Key {
    const char* name;
    std::string normal, keypad;
    std::string field;  // the field afterwards; empty: the edit ended
  };
  const Key keys[] = {
      {"Left", "\x1b[D", "\x1bOD", "axybcd"},
      {"Right", "\x1b[C", "\x1bOC", "abcxyd"},
      {"Home", "\x1b[H", "\x1b[1~", "xyabcd"},
      {"End", "\x1b[4~", "\x1b[4~", "abcdxy"},
      {"Del", "\x1b[P", "\x1b[3~", "abxyd"},
      {"Ins", "\x1b[4h", "\x1b[2~", "abxy"},  // overwrite
      {"Backspace", "\x7f", "\x7f", "axycd"},
      {"Up", "\x1b[A", "\x1bOA", ""},
      {"F1", "\x1bOP", "\x1bOP", ""},
  };
  for (bool keypad : {false, true}) {
    SCOPED_TRACE(keypad ? "in keypad mode" : "outside keypad mode");
    const std::string left = keypad ? "\x1bOD" : "\x1b[D";
    std::unique_ptr<ModesRun> run;
    // A fresh run at the field, with "abcd" in it and the cursor on the c.
    auto at_field = [&] {
      run = std::make_unique<ModesRun>("st-256color");
      run->Start();
      ASSERT_TRUE(run->Shows(9, kMenuPrompt));
      EXPECT_NE(run->pty->output().find(kKeypadOn), std::string::npos)
          << "keypad mode not asked for";
      run->pty->Write("i");
      ASSERT_TRUE(run->Shows(7, "Directory: "));
    };
    ASSERT_NO_FATAL_FAILURE(at_field());
    for (const Key& key : keys) {
      SCOPED_TRACE(key.name);
      const std::string& bytes = keypad ? key.keypad : key.normal;
      // A key that ends the edit and is sent alike in both modes has been
      // seen to end it already.
      if (keypad && key.field.empty() && key.keypad == key.normal) continue;
      if (key.field.empty()) {
        ASSERT_NO_FATAL_FAILURE(at_field());
      }
      run->pty->Write(
          "\x19"
          "abcd" +
          left + left);
      run->pty->Write(bytes);
      if (key.field.empty()) {
        // The edit ended: the folder is looked for.
        EXPECT_TRUE(run->AnyRowShows("File NOT found.....LORD.EXE"));
        EXPECT_TRUE(run->Shows(7, "Directory: abcd "));
        continue;
      }
      run->pty->Write("xy");
      EXPECT_TRUE(run->Shows(7, "Directory: " + key.field + " "));
      if (key.field == "abxy") run->pty->Write(bytes);  // insert mode again
    }
  }
}

TEST(TerminalModes, AltWithALetterDoesNothingInTheFieldInEveryForm) {
  // Each form, then "z": the field holds "C:\LORD" and the z alone, and
  // has not ended. A letter with an accent, typed, goes in (the control).
  // At a pause, where any key goes on, each form is a key.
  struct Form {
    const char* name;
    const char* locale;
    std::vector<std::string> pieces;  // written 5 ms apart
    std::string field;
  };
  const Form forms[] = {
      {"Esc and the letter in one read",
       "C.UTF-8",
       {"\x1b"
        "a"},
       "C:\\LORDz"},
      {"Esc, then the letter in a read of its own",
       "C.UTF-8",
       {"\x1b", "a"},
       "C:\\LORDz"},
      {"the eighth bit set, in UTF-8", "C.UTF-8", {"\xe1"}, "C:\\LORDz"},
      {"the eighth bit set, in the C locale", "C", {"\xe1"}, "C:\\LORDz"},
      {"a typed a acute", "C.UTF-8", {"\xc3\xa1"}, "C:\\LORD?z"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    // Writes 5 ms apart may come further apart on a busy machine: a run
    // whose pieces came over 20 ms apart tells nothing, and another is made.
    bool on_time = false;
    for (int attempt = 0; attempt < 5 && !on_time; ++attempt) {
      ModesRun run("xterm-256color", {{"LC_ALL", form.locale}});
      run.Start();
      ASSERT_TRUE(run.Shows(9, kMenuPrompt));
      auto type = [&] {
        bool close = true;
        auto last = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < form.pieces.size(); ++i) {
          if (i > 0) std::this_thread::sleep_for(milliseconds(5));
          const auto now = std::chrono::steady_clock::now();
          if (i > 0 && now - last > milliseconds(20)) close = false;
          run.pty->Write(form.pieces[i]);
          last = now;
        }
        return close;
      };
      // Nothing installed: the uninstall says so and pauses.
      run.pty->Write("u");
      ASSERT_TRUE(run.Shows(9, "<MORE>"));
      type();
      ASSERT_TRUE(run.Shows(9, kMenuPrompt));
      run.pty->Write("i");
      ASSERT_TRUE(run.Shows(7, "Directory: C:\\LORD "));
      if (!type()) continue;
      on_time = true;
      run.pty->Write("z");
      EXPECT_TRUE(run.Shows(7, "Directory: " + form.field + " "));
      // Esc alone is the Esc key: it ends the edit.
      run.pty->Write("\x1b");
      EXPECT_TRUE(run.AnyRowShows("File NOT found.....LORD.EXE"));
      kill(run.pty->pid(), SIGTERM);
      run.Ended();
    }
    if (!on_time)
      GTEST_SKIP() << "the machine is too busy to write two pieces within "
                      "20 ms";
  }
}

TEST(TerminalModes, WithoutAnAlternateScreenANormalExitLeavesItCleared) {
  // The user's screen before the program: a letter in every cell, the
  // cursor on row 12. Where the alternate screen works, that comes back;
  // where there is none (the Linux console) or it is ignored (GNU screen
  // with altscreen off), the screen is blank in the terminal's own colours
  // and the cursor at the top left.
  struct Case {
    const char* term;
    bool has_alternate;
    bool users_screen_back;
  };
  const Case cases[] = {
      {"screen", false, false},
      {"screen", true, true},
      {"linux", true, false},
      {"xterm-256color", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) +
                 (c.has_alternate ? "" : " without alternate screen"));
    if (!TerminfoHas(c.term)) GTEST_SKIP() << "no terminfo entry " << c.term;
    ModesRun run(c.term);
    run.Start();
    ASSERT_TRUE(run.Shows(9, kMenuPrompt));
    run.pty->Write("e");
    const int status = run.Ended();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    VtEmulator term(25, 80);
    term.set_has_alternate(c.has_alternate);
    VtCell users;
    users.ch = U'u';
    term.Fill(users);
    term.Feed("\x1b[12;5H");
    term.Feed(run.pty->output());
    const VtCell want = c.users_screen_back ? users : VtCell{};
    int wrong = 0;
    for (int r = 0; r < 25; ++r)
      for (int col = 0; col < 80; ++col) wrong += term.At(r, col) != want;
    EXPECT_EQ(wrong, 0) << "cells not as wanted; row 9 shows "
                        << RowOf(term, 9);
    EXPECT_EQ(term.row(), c.users_screen_back ? 11 : 0);
    EXPECT_EQ(term.col(), c.users_screen_back ? 4 : 0);
    EXPECT_EQ(term.pen(), VtCell{});
  }
}

}  // namespace
