/*
 * Feeds a list of subsets to a Qt table view and sorts it by permuting indexes, so the rows
 * themselves stay where setRows put them. Three vectors work together: rows_ and accText_ run in
 * parallel, and order_ maps a table row to an index into both. A request for a cell goes from the
 * table row through order_ to that index, and cell() then picks the text by column. Sorting
 * rewrites order_ and moves the view's persistent indexes with it, so code outside must go through
 * rowAt() or kRowRole before it reads rows().
 */
#include "subsetrowsmodel.h"

#include "placetext.h"

#include <QFont>

#include <algorithm>
#include <numeric>

// Takes the rows in rank order, which makes the identity order_ already the ascending sort by
// rank. The sort at the end is therefore needed only when another column or direction was chosen.
void SubsetRowsModel::setRows(std::vector<SubsetRow> rows, const brevold::NumberFormat& numbers)
{
    // A reset invalidates every index and drops the view's selection, so a caller who wants the
    // selection back must note it first, as SubsetSearchWindow::fillTable does.
    beginResetModel();
    rows_ = std::move(rows);
    accText_.clear();
    accText_.reserve(rows_.size());
    for (const SubsetRow& r : rows_)
        accText_.push_back(QString::fromStdString(numbers.acc(r.acc)));
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    endResetModel();
    // A new list keeps the order the user chose.
    if (sortColumn_ != Rank || sortOrder_ != Qt::AscendingOrder)
        sort(sortColumn_, sortOrder_);
}

int SubsetRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int SubsetRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString SubsetRowsModel::header(Column c)
{
    switch (c) {
    case Rank:
        return QStringLiteral("Miejsce");
    case Accuracy:
        return QStringLiteral("Dokładność");
    case K:
        return QStringLiteral("K");
    case Size:
        return QStringLiteral("Rozmiar");
    case Attributes:
        return QStringLiteral("Atrybuty");
    case ColumnCount:
        break;
    }
    return {};
}

// A row can carry both marks, joined by a comma. An empty result means an ordinary row, which
// data() turns into no tooltip.
QString SubsetRowsModel::mark(const SubsetRow& r)
{
    QStringList marks;
    if (r.best)
        marks << QStringLiteral("najlepszy");
    if (r.parsimonious)
        marks << QStringLiteral("podzbiór oszczędny");
    return marks.join(QStringLiteral(", "));
}

// Here i is an index into rows_ and accText_, already translated through order_, not a table row.
QString SubsetRowsModel::cell(int i, int column) const
{
    const SubsetRow& r = rows_[std::size_t(i)];
    switch (Column(column)) {
    case Rank:
        return QString::number(r.rank);
    case Accuracy:
        return accText_[std::size_t(i)];
    case K:
        return QString::number(r.K);
    case Size:
        return QString::number(r.size);
    case Attributes:
        return r.attributes;
    case ColumnCount:
        break;
    }
    return {};
}

QVariant SubsetRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(order_.size()))
        return {};
    const int i = order_[std::size_t(index.row())];
    const SubsetRow& r = rows_[std::size_t(i)];
    switch (role) {
    case Qt::DisplayRole:
        return cell(i, index.column());
    case Qt::ToolTipRole: {
        // The whole list of a cell too narrow for it, and why a row is bold.
        const QString m = mark(r);
        if (index.column() == Attributes)
            return plainToolTip(m.isEmpty() ? r.attributes : r.attributes + QStringLiteral("\n(") + m + ')');
        return m.isEmpty() ? QVariant() : QVariant(m);
    }
    case Qt::FontRole:
        if (r.best || r.parsimonious) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == Attributes ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case kRowRole:
        // This index stays the same however the table is sorted, until the next setRows.
        return i;
    default:
        return {};
    }
}

QVariant SubsetRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return header(Column(section));
    // The best first on a column's first click: the highest accuracy, the smallest rank.
    if (role == Qt::InitialSortOrderRole)
        return section == Accuracy ? Qt::DescendingOrder : Qt::AscendingOrder;
    return {};
}

// Remembers the choice for later setRows calls, then rebuilds order_. With K of 5, 3, 5 in rank
// order, ascending by K gives order_ {1, 0, 2} and descending {0, 2, 1}.
void SubsetRowsModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    sortColumn_ = column;
    sortOrder_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged, since a selection model makes its persistent indexes in
    // answer to that signal.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> held;
    held.reserve(std::size_t(before.size()));
    for (const QModelIndex& i : before)
        held.push_back(order_[std::size_t(i.row())]);

    // Starting again from rank order, not from the last sort, is what lets the stable sort settle
    // ties by rank.
    std::iota(order_.begin(), order_.end(), 0);
    const auto less = [this, column](int a, int b) {
        const SubsetRow& x = rows_[std::size_t(a)];
        const SubsetRow& y = rows_[std::size_t(b)];
        switch (Column(column)) {
        case Rank:
            return x.rank < y.rank;
        case Accuracy:
            return x.acc < y.acc;
        case K:
            return x.K < y.K;
        case Size:
            return x.size < y.size;
        case Attributes:
            return x.attributes < y.attributes;
        case ColumnCount:
            break;
        }
        return false;
    };
    // Descending swaps the arguments instead of reversing the result, which would turn ties round
    // as well.
    if (order == Qt::AscendingOrder)
        std::stable_sort(order_.begin(), order_.end(), less);
    else
        std::stable_sort(order_.begin(), order_.end(), [&less](int a, int b) { return less(b, a); });

    // The inverse of order_: for order_ {2, 0, 1} it is {1, 2, 0}, so the row at rows_ index 0 now
    // stands at table row 1.
    std::vector<int> at(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i)
        at[std::size_t(order_[i])] = int(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(at[std::size_t(held[std::size_t(i)])], before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
