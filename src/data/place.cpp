/*
 * Builds the text that tells where in a file a fault lies, either as a sentence after a message or
 * as a clause after a lead. Both forms share the line words and the ending, which adds the quoted
 * token, the full stop and the decimal comma hint in that order. The language is passed down to
 * each piece.
 */
#include "place.h"

#include "datafile.h"
#include "printable.h"

namespace brevold {
namespace {

// "line 3, column 2" or "wiersz 3, kolumna 2" (the column where known).
std::string lineWords(Language language, int line, int column)
{
    const bool polish = language == Language::Polish;
    std::string s = (polish ? "wiersz " : "line ") + std::to_string(line);
    if (column > 0)
        s += (polish ? ", kolumna " : ", column ") + std::to_string(column);
    return s;
}

// The token in the language's quotation marks: "x" or „x”.
std::string quotedToken(Language language, std::string_view token)
{
    const std::string shown = printableToken(token);
    return language == Language::Polish ? "„" + shown + "”" : "\"" + shown + "\"";
}

std::string decimalCommaHint(Language language, std::string_view token)
{
    if (!looksLikeDecimalComma(token))
        return {};
    return language == Language::Polish ? " Liczby w pliku danych zapisuje się z kropką dziesiętną (1.5, nie 1,5)."
                                        : " The data file takes a point as the decimal separator (1.5, not 1,5).";
}

// `text` with the line words already on it: the token, the full stop and the hint.
std::string finished(std::string text, Language language, std::string_view token)
{
    if (!token.empty())
        text += ": " + quotedToken(language, token);
    return text + '.' + decimalCommaHint(language, token);
}

} // namespace

std::string withPlace(const std::string& message, Language language, int line, std::string_view token, int column)
{
    if (line <= 0)
        return message;
    std::string s = message;
    // A message that already ends its sentence gets no second mark; an empty one gets none either.
    if (!s.empty() && s.back() != '.' && s.back() != '?' && s.back() != '!')
        s += '.';
    std::string place = lineWords(language, line, column);
    // The ASCII shift to a capital works because the line words begin with "l" or "w" in either
    // language.
    place[0] = char(place[0] - 'a' + 'A');
    return finished(s + ' ' + place, language, token);
}

std::string withPlaceClause(const std::string& lead, Language language, int line, std::string_view token,
                            int column)
{
    if (line <= 0)
        return finished(lead, language, token);
    return finished(lead + ", " + lineWords(language, line, column), language, token);
}

} // namespace brevold
