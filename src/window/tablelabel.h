#pragma once

#include <QString>

// The window's label of a measure, rule, scaling or protocol, as its table row gives it.
template <typename Row>
QString labelOf(const Row& row)
{
    return QString::fromUtf8(row.label.data(), qsizetype(row.label.size()));
}
