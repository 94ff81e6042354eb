#include "placetext.h"

#include "data/place.h"
#include "data/printable.h"

#include <QDir>
#include <QFile>
#include <QTextDocument>

QString filePlaceText(const QString& path, int line, const std::string& token, int column)
{
    using brevold::Language;
    QString place = QStringLiteral("Plik: ") + printableName(QDir::toNativeSeparators(path));
    if (line > 0)
        place += QStringLiteral(", ") + QString::fromStdString(brevold::lineWords(Language::Polish, line, column));
    if (!token.empty())
        place += QStringLiteral(": ") + QString::fromStdString(brevold::quotedToken(Language::Polish, token));
    place += QLatin1Char('.');
    place += QString::fromStdString(brevold::decimalCommaHint(Language::Polish, token));
    return place;
}

QString printableName(const QString& name) { return printableName(QFile::encodeName(name).toStdString()); }

QString printableName(const std::string& name) { return QString::fromStdString(brevold::printableText(name)); }

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
