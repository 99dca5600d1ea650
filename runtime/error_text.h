#ifndef KESTO_RUNTIME_ERROR_TEXT_H_
#define KESTO_RUNTIME_ERROR_TEXT_H_

#include <string>

/// What DOS error `code` means, in a few lower-case words for a message:
/// "access denied". A code without words of its own gives "error".
std::string DosErrorText(int code);

/// The meaning and the code: "access denied (code 5)".
std::string DosErrorWithCode(int code);

#endif  // KESTO_RUNTIME_ERROR_TEXT_H_
