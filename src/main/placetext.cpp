#include "placetext.h"

#include "data/datafile.h"
#include "data/files.h"

#include <QDir>

QString filePlaceText(const QString& path, int line, const std::string& token)
{
    QString place = QStringLiteral("Plik: ") + QDir::toNativeSeparators(path);
    if (line > 0)
        place += QStringLiteral(", wiersz ") + QString::number(line);
    if (!token.empty())
        place += QStringLiteral(": „") + QString::fromStdString(brevold::printableToken(token)) + QStringLiteral("”");
    place += QLatin1Char('.');
    if (brevold::looksLikeDecimalComma(token))
        place += QStringLiteral(" Liczby w pliku danych zapisuje się z kropką dziesiętną (1.5, nie 1,5).");
    return place;
}
