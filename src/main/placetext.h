#pragma once

#include <QString>

#include <string>

// The second line of a box about a file: "Plik: NAME, wiersz N, kolumna C: „TOKEN”." (the line,
// the column of a CSV or ARFF row and the token where known), and for a token with a decimal
// comma a hint that the file takes a point.
QString filePlaceText(const QString& path, int line = 0, const std::string& token = {}, int column = 0);
