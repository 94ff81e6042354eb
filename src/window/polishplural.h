#pragma once

#include <QString>

#include <cstdlib>

// The noun's form after the count `n` in Polish: `one` for 1; `few` when n ends in 2, 3 or 4
// but not in 12, 13 or 14 ("2 foldy", "22 foldy"); `many` otherwise ("5 foldów", "12 foldów").
inline QString polishPlural(long long n, const QString& one, const QString& few, const QString& many)
{
    const long long a = std::llabs(n);
    if (a == 1)
        return one;
    const long long last = a % 10;
    const long long lastTwo = a % 100;
    return last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? few : many;
}

// The count followed by the noun in its form.
inline QString polishCount(long long n, const QString& one, const QString& few, const QString& many)
{
    return QString::number(n) + QLatin1Char(' ') + polishPlural(n, one, few, many);
}
