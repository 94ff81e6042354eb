#pragma once

// Where in its file a fault lies, in the language of the message it follows, so that no
// message mixes two languages.
#include <string>
#include <string_view>

namespace brevold {

enum class Language { English, Polish };

// "line 3, column 2" or "wiersz 3, kolumna 2" (the column where known); empty for line 0.
std::string lineWords(Language language, int line, int column = 0);

// The token, shortened and escaped by printableToken, in the language's quotation marks:
// "x" or „x”.
std::string quotedToken(Language language, std::string_view token);

// For a token that would be a number with a point in place of its comma, a sentence saying
// the data file takes a point (after a space); empty otherwise.
std::string decimalCommaHint(Language language, std::string_view token);

// `message` (in `language`) followed by its place: "MESSAGE. Line 3, column 2: "x"." or
// "MESSAGE. Wiersz 3, kolumna 2: „x”.", the message's full stop added where it has none, and
// the decimal comma hint. The message as it is for line 0, the file as a whole.
std::string withPlace(const std::string& message, Language language, int line, std::string_view token = {},
                      int column = 0);

} // namespace brevold
