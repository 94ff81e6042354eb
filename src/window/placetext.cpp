/*
 * Prepares places in files, names and tooltips for display. A QString name is first encoded to the
 * file system's bytes, and both overloads of printableName then escape bytes the same way.
 */
#include "placetext.h"

#include "data/place.h"
#include "data/printable.h"

#include <QDir>
#include <QFile>
#include <QTextDocument>

QString filePlaceText(const QString& path, int line, const std::string& token, int column)
{
    const std::string lead = "Plik: " + printableName(QDir::toNativeSeparators(path)).toStdString();
    return QString::fromStdString(brevold::withPlaceClause(lead, brevold::Language::Polish, line, token, column));
}

QString printableName(const QString& name) { return printableName(QFile::encodeName(name).toStdString()); }

QString printableName(const std::string& name) { return QString::fromStdString(brevold::printableText(name)); }

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // The preformatted style keeps line breaks and runs of blanks, which rich text would otherwise
    // fold into one.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
