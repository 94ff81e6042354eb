#pragma once

#include <QString>

#include <string>

// The second line of a box about a file: "Plik: NAME, wiersz N, kolumna C: „TOKEN”." (the line,
// the column of a CSV or ARFF row and the token where known), and for a token with a decimal
// comma a hint that the file takes a point (brevold::withPlaceClause, in Polish). NAME is
// escaped as printableName does.
QString filePlaceText(const QString& path, int line = 0, const std::string& token = {}, int column = 0);

// A file name as a message, label or title shows it: its bytes escaped by brevold::printableText,
// so a line break or control character in it cannot split or garble the text.
QString printableName(const QString& name);
// A name read from a data file (an attribute's, a class's), escaped the same way.
QString printableName(const std::string& name);

// `text` as a tooltip shows it: as it is, or, where Qt would take it for HTML (a tag in its
// first line, from a name in a file), as escaped rich text that shows it literally.
QString plainToolTip(const QString& text);
