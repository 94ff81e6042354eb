#pragma once

// Names and tokens as messages and reports show them: text read from a file or given as a
// file name may hold anything, and must neither move the terminal's cursor nor split a line.
#include <string>
#include <string_view>

namespace brevold {

// `text` with what a terminal or a one-line label would act on written as an escape: "\\" for a
// backslash, "\n", "\r" and "\t", "\xNN" for any other control byte (C0 and DEL) and for each
// byte that is not part of valid UTF-8, "\uNNNN" for the C1 controls (U+0080 to U+009F), the
// line and paragraph separators and the marks and overrides of text direction. Everything else,
// letters of any script included, stays as it is, so a name without such characters is shown
// unchanged. Uppercase hexadecimal digits.
std::string printableText(std::string_view text);

// `token` as it can be shown quoted in a message: printableText of its first 40 bytes (cut
// before a character that would not fit whole), with "..." when cut short.
std::string printableToken(std::string_view token);

} // namespace brevold
