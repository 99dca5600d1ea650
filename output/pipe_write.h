#ifndef KESTO_OUTPUT_PIPE_WRITE_H_
#define KESTO_OUTPUT_PIPE_WRITE_H_

#include "runtime/short_string.h"

/// Writes `s` at the cursor, turning each pipe code "|00" to "|15" into that
/// text colour and "|16" to "|23" into background 0 to 7; every other
/// character is written unchanged. The colours stay set afterwards.
void PipeWrite(const ShortString& s);

/// PipeWrite, then a line end.
void PipeWriteLn(const ShortString& s);

#endif  // KESTO_OUTPUT_PIPE_WRITE_H_
