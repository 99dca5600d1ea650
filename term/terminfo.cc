/*
 * Answers capability queries from the built-in description while g_builtin is set, else from the
 * curses entry in cur_term. Both are process-wide state, so a source must be chosen before
 * lookups. A looked-up string then has its parameters filled in and goes through Tput, which
 * resolves padding for curses entries.
 */
#include "term/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Borrowed, not owned: the description must outlive its use here.
const BuiltinTerm* g_builtin = nullptr;

// tigetstr gives -1 cast to a pointer for a name that is not a string capability, and null for an
// absent one.
bool Present(const char* cap) {
  return cap != nullptr && reinterpret_cast<std::intptr_t>(cap) != -1;
}

// tputs writes through a callback; this collects its bytes.
std::string* g_target = nullptr;
int CollectByte(int c) {
  g_target->push_back(static_cast<char>(c));
  return c;
}

std::string Tput(const char* s) {
  std::string out;
  if (s == nullptr) return out;
  // The built-in descriptions have no padding to resolve.
  if (g_builtin) return s;
  g_target = &out;
  tputs(s, 1, CollectByte);
  g_target = nullptr;
  return out;
}

}  // namespace

std::string LoadTerminfo(const std::string& type, bool* not_found) {
  int status = 0;
  if (not_found) *not_found = false;
  g_builtin = nullptr;
  if (setupterm(type.c_str(), STDOUT_FILENO, &status) != OK) {
    // Status 0 (no entry) and -1 (no database) both set it; 1 (hardcopy) does not.
    if (not_found) *not_found = status != 1;
    if (status == 0)
      return "the terminal type \"" + type +
             "\" (TERM) is not known: no terminfo entry";
    if (status == 1)
      return "the terminal type \"" + type + "\" (TERM) is a hardcopy terminal";
    return "no terminfo database found for the terminal type \"" + type +
           "\" (TERM)";
  }
  return {};
}

void UseBuiltinTerm(const BuiltinTerm& term) {
  UnloadTerminfo();
  // Set after UnloadTerminfo, which clears it.
  g_builtin = &term;
}

void UnloadTerminfo() {
  g_builtin = nullptr;
  if (cur_term != nullptr) del_curterm(cur_term);
  // Cleared so that a second unload does not free the entry twice.
  cur_term = nullptr;
}

const char* TerminfoString(const char* name) {
  if (g_builtin) return g_builtin->string(name);
  const char* s = tigetstr(name);
  return Present(s) ? s : nullptr;
}

bool TerminfoFlag(const char* name) {
  if (g_builtin) return g_builtin->flag(name);
  return tigetflag(name) > 0;
}

int TerminfoNumber(const char* name) {
  if (g_builtin) return g_builtin->number(name);
  int n = tigetnum(name);
  // Folds -2 (not a numeric capability) into -1.
  return n >= 0 ? n : -1;
}

std::string TerminfoBytes(const char* cap) { return Tput(cap); }

std::string TerminfoBytes(const char* cap, int p1) {
  return cap ? Tput(tiparm(cap, p1)) : std::string();
}

std::string TerminfoBytes(const char* cap, int p1, int p2) {
  return cap ? Tput(tiparm(cap, p1, p2)) : std::string();
}
