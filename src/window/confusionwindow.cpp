/*
 * Shows a confusion matrix with its measures in two read-only tables and a summary line, and
 * copies them as text. setMatrix refills all of it from one matrix, formatting the measures
 * through the number format it stores first. tableText reads the cells back from the tables
 * instead of computing them again, so the copied text matches what is shown.
 */
#include "confusionwindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order must match the cells that fill builds in setMatrix, and the length sets the table's
// column count.
const QStringList kMeasureHeader = {QStringLiteral("Klasa"),     QStringLiteral("Precyzja"), QStringLiteral("Czułość"),
                                    QStringLiteral("Swoistość"), QStringLiteral("F1"),       QStringLiteral("Liczność")};

QTableWidget* readOnlyTable(QWidget* parent, const char* name)
{
    auto* t = new QTableWidget(parent);
    t->setObjectName(QLatin1String(name));
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return t;
}

// Turns a table into tab-separated lines, headers first. withRowNames needs a vertical header item
// for each row, which setMatrix gives to the matrix alone; the measures table has its names in the
// first column. Before the first setMatrix both tables have no columns, so the loops touch no
// header.
QString tableRows(const QTableWidget* t, bool withRowNames)
{
    QStringList header;
    // An empty corner cell keeps the column titles above their columns once each row starts with
    // its name.
    if (withRowNames)
        header << QString();
    for (int c = 0; c < t->columnCount(); ++c)
        header << t->horizontalHeaderItem(c)->text();
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList row;
        if (withRowNames)
            row << t->verticalHeaderItem(r)->text();
        for (int c = 0; c < t->columnCount(); ++c)
            row << (t->item(r, c) ? t->item(r, c)->text() : QString());
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

} // namespace

ConfusionWindow::ConfusionWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ConfusionWindow"));
    matrix_ = readOnlyTable(this, "matrix");
    measures_ = readOnlyTable(this, "measures");
    // The row numbers would add nothing, as the first column names the class or average.
    measures_->verticalHeader()->hide();
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    auto* copy = new QPushButton(QStringLiteral("Kopiuj tabelę"), this);
    copy->setObjectName(QStringLiteral("copy"));
    connect(copy, &QPushButton::clicked, this, &ConfusionWindow::copyTable);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Wiersze: klasa rzeczywista, kolumny: klasa przewidziana"), this));
    v->addWidget(matrix_, 1);
    v->addWidget(measures_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summary_, 1);
    bottom->addWidget(copy);
    v->addLayout(bottom);
    resize(640, 480);
}

QString ConfusionWindow::number(double v) const
{
    return QString::fromStdString(numbers_.acc(v));
}

void ConfusionWindow::setMatrix(const brevold::ConfusionMatrix& m, const QStringList& classNames, const QString& source,
                                const brevold::NumberFormat& numbers)
{
    // Stored before anything is filled in, because number() formats with it.
    numbers_ = numbers;
    setWindowTitle(QStringLiteral("Macierz pomyłek – ") + source);
    const int n = m.classes();
    QStringList names;
    // Classes count from 1 and the name list from 0; a class beyond the list gets a numbered name,
    // such as "Klasa 4" when three names are given.
    for (int c = 1; c <= n; ++c)
        names << (c <= classNames.size() ? classNames[c - 1] : QStringLiteral("Klasa %1").arg(c));
    // Removes the old items and header labels, so the labels must be set after it.
    matrix_->clear();
    matrix_->setRowCount(n);
    matrix_->setColumnCount(n);
    matrix_->setHorizontalHeaderLabels(names);
    matrix_->setVerticalHeaderLabels(names);
    for (int a = 1; a <= n; ++a)
        for (int p = 1; p <= n; ++p) {
            // at() takes the actual class, then the predicted one, both from 1; the table's rows
            // and columns start at 0.
            auto* item = new QTableWidgetItem(QString::number(m.at(a, p)));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The diagonal holds the correctly classified cases, which bold sets apart.
            if (a == p) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            matrix_->setItem(a - 1, p - 1, item);
        }

    const brevold::ConfusionMeasures ms = brevold::confusionMeasures(m);
    measures_->clear();
    measures_->setColumnCount(int(kMeasureHeader.size()));
    measures_->setHorizontalHeaderLabels(kMeasureHeader);
    // Two rows follow the classes: the macro average at row n and the weighted one at n + 1.
    measures_->setRowCount(n + 2);
    auto fill = [&](int row, const QString& name, const brevold::ClassMeasures& c) {
        const QStringList cells = {name,         number(c.precision), number(c.recall), number(c.specificity),
                                   number(c.f1), QString::number(c.support)};
        for (int col = 0; col < int(cells.size()); ++col)
            measures_->setItem(row, col, new QTableWidgetItem(cells[col]));
    };
    // Unlike at(), ms.classes is indexed from 0, in step with names.
    for (int c = 0; c < n; ++c)
        fill(c, names[c], ms.classes[std::size_t(c)]);
    fill(n, QStringLiteral("średnia makro"), ms.macro);
    fill(n + 1, QStringLiteral("średnia ważona"), ms.weighted);
    // Kept as finished text, so the label and the copied table share the same rounding and decimal
    // separator.
    figures_ = {{QStringLiteral("Dokładność zrównoważona"), number(ms.balancedAccuracy)},
                {QStringLiteral("Kappa Cohena"), number(ms.kappa)},
                {QStringLiteral("Dokładność"), number(m.accuracy())}};
    QStringList shown;
    for (const auto& [name, value] : figures_)
        shown << name + QStringLiteral(": ") + value;
    summary_->setText(shown.join(QStringLiteral("   ")));
}

QString ConfusionWindow::tableText() const
{
    // A blank line parts the matrix, the measures and the closing figures, so they stay separate
    // blocks when pasted.
    QString text = tableRows(matrix_, true) + QLatin1Char('\n') + tableRows(measures_, false) + QLatin1Char('\n');
    for (const auto& [name, value] : figures_)
        text += name + QLatin1Char('\t') + value + QLatin1Char('\n');
    return text;
}

void ConfusionWindow::copyTable()
{
    QGuiApplication::clipboard()->setText(tableText());
}
