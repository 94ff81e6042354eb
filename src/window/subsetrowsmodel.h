#pragma once

#include "report/report.h"

#include <QAbstractTableModel>
#include <QString>

#include <string>
#include <vector>

// One ranked subset as the search window shows it.
struct SubsetRow {
    int rank = 0;
    double acc = 0.0;
    int K = 0;
    int size = 0;
    std::string mask;
    QString attributes; // names, comma-separated
    bool best = false;
    bool parsimonious = false;
};

// The search window's ranked subsets as a table: the cells are drawn from the rows as the view
// asks for them, so showing N rows costs the rows a screen holds, not N items a cell. Sorting
// reorders a list of row numbers; ties keep the rank order.
class SubsetRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Rank, Accuracy, K, Size, Attributes, ColumnCount };
    // The row of rows() a table row stands for, as an int.
    static constexpr int kRowRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    // The rows in rank order, with the accuracies written as `numbers` writes them.
    void setRows(std::vector<SubsetRow> rows, const brevold::NumberFormat& numbers);
    const std::vector<SubsetRow>& rows() const { return rows_; }
    // The row of rows() at table row `row`.
    int rowAt(int row) const { return order_[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    static QString header(Column c);
    // "najlepszy", "podzbiór oszczędny", both, or empty.
    static QString mark(const SubsetRow& r);

private:
    QString cell(int i, int column) const; // of rows_[i]

    std::vector<SubsetRow> rows_;
    std::vector<int> order_; // rows_ index of each table row
    std::vector<QString> accText_;
    int sortColumn_ = Rank;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
