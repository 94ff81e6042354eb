#include "place.h"

#include "datafile.h"
#include "printable.h"

namespace brevold {

std::string lineWords(Language language, int line, int column)
{
    if (line <= 0)
        return {};
    const bool polish = language == Language::Polish;
    std::string s = (polish ? "wiersz " : "line ") + std::to_string(line);
    if (column > 0)
        s += (polish ? ", kolumna " : ", column ") + std::to_string(column);
    return s;
}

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

std::string withPlace(const std::string& message, Language language, int line, std::string_view token, int column)
{
    if (line <= 0)
        return message;
    std::string s = message;
    if (!s.empty() && s.back() != '.' && s.back() != '?' && s.back() != '!')
        s += '.';
    std::string place = lineWords(language, line, column);
    place[0] = char(place[0] - 'a' + 'A');
    s += ' ' + place;
    if (!token.empty())
        s += ": " + quotedToken(language, token);
    return s + '.' + decimalCommaHint(language, token);
}

} // namespace brevold
