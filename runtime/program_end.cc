/*
 * Ends the program by throwing ProgramEnd, which runs destructors on the way up, and formats the
 * error line for a call site.
 */
#include "runtime/program_end.h"

#include <cstdio>
#include <string_view>

CodePlace PlaceOf(const std::source_location& where) {
  // FNV-1a over the file's base name keeps the place stable wherever the
  // tree was built.
  std::string_view file = where.file_name();
  if (auto slash = file.rfind('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : file) hash = (hash ^ c) * 16777619u;
  return CodePlace{static_cast<std::uint16_t>(hash ^ (hash >> 16)),
                   static_cast<std::uint16_t>(where.line())};
}

std::string RuntimeErrorLine(int code, CodePlace place) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code,
                place.segment, place.offset);
  return text;
}

void EndProgram(int code) { throw ProgramEnd{code, "", false}; }

void RuntimeError(int code, std::source_location where) {
  throw ProgramEnd{code, RuntimeErrorLine(code, PlaceOf(where)), false};
}
