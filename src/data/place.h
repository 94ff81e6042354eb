#pragma once

// Where in its file a fault lies, in the language of the text it follows, so that no text
// mixes two languages. The one writer of places: every front end writes them through it.
#include <string>
#include <string_view>

namespace brevold {

enum class Language { English, Polish };

// `message` (in `language`) followed by its place as a sentence of its own:
// "MESSAGE. Line 3, column 2: "x"." or "MESSAGE. Wiersz 3, kolumna 2: „x”.", the message's
// full stop added where it has none. The message as it is for line 0, the file as a whole.
std::string withPlace(const std::string& message, Language language, int line, std::string_view token = {},
                      int column = 0);

// `lead`, a clause naming the file ("Plik: dane.tab"), followed by the place in the same
// clause: "Plik: dane.tab, wiersz 3, kolumna 2: „x”.", or "Plik: dane.tab." for line 0 and
// no token.
std::string withPlaceClause(const std::string& lead, Language language, int line, std::string_view token = {},
                            int column = 0);

// In both, the line comes with its column where known (the field of a CSV or ARFF row), the
// offending token shortened and escaped by printableToken in the language's quotation marks,
// and a token that would be a number with a point in place of its comma with a sentence
// saying the data file takes a point.

} // namespace brevold
