/*
 * Builds the Polish sentence that tells where in a file something was found, adding each part only
 * when it is known.
 */
#include "placetext.h"

#include "data/datafile.h"
#include "data/files.h"

#include <QDir>

QString filePlaceText(const QString& path, int line, const std::string& token, int column)
{
    QString place = QStringLiteral("Plik: ") + QDir::toNativeSeparators(path);
    if (line > 0)
        place += QStringLiteral(", wiersz ") + QString::number(line);
    if (line > 0 && column > 0)
        place += QStringLiteral(", kolumna ") + QString::number(column);
    if (!token.empty())
        place += QStringLiteral(": „") + QString::fromStdString(brevold::printableToken(token)) + QStringLiteral("”");
    place += QLatin1Char('.');
    if (brevold::looksLikeDecimalComma(token))
        place += QStringLiteral(" Liczby w pliku danych zapisuje się z kropką dziesiętną (1.5, nie 1,5).");
    return place;
}
