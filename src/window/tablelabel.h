#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>

// The window's label of a measure, rule, scaling or protocol, as its table row gives it.
template <typename Row>
QString labelOf(const Row& row)
{
    return QString::fromUtf8(row.label.data(), qsizetype(row.label.size()));
}

// The items of a combo box over every value of an enumeration, in its order.
template <typename E, std::size_t N, typename RowOf>
QStringList labelsOf(const std::array<E, N>& all, RowOf rowOf)
{
    QStringList labels;
    for (E e : all)
        labels << labelOf(rowOf(e));
    return labels;
}
