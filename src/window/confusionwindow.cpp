/*
 * Shows one run's confusion matrix with its per-class measures and summary figures, and explains
 * in words how the counts came about. setMatrix stores the number format, which number() reads,
 * and then rebuilds the note, both tables and figures_. tableText reads the table cells and
 * figures_ back rather than computing anew, so copied text matches what the window was last given.
 * countsNote takes its multiplier from countsPerObject, so the prose and the total rest on the
 * same rule.
 */
#include "confusionwindow.h"

#include "named.h"
#include "polishplural.h"
#include "tbutton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order must match the cell list in setMatrix's fill lambda. The column count is taken from
// this list's size.
const QStringList kMeasureHeader = {QStringLiteral("Klasa"),     QStringLiteral("Precyzja"), QStringLiteral("Czułość"),
                                    QStringLiteral("Swoistość"), QStringLiteral("F1"),       QStringLiteral("Liczność")};

// A table that Tab leaves for the next control, so the button below it is reachable; Ctrl+Tab
// (with Shift, back) moves between its cells, as the arrow keys do.
class CellTable : public QTableWidget {
public:
    explicit CellTable(QWidget* parent) : QTableWidget(parent) { setTabKeyNavigation(false); }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Qt reports Shift+Tab as Key_Backtab, so both key codes have to be recognised here and
        // again when the direction is chosen.
        const bool tab = e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
        if (!tab || !(e->modifiers() & Qt::ControlModifier)) {
            QTableWidget::keyPressEvent(e);
            return;
        }
        const bool back = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
        // The index is invalid when there is no cell to go to, as in an empty table; the current
        // cell then stays as it is.
        const QModelIndex next = moveCursor(back ? MovePrevious : MoveNext, Qt::NoModifier);
        if (next.isValid())
            setCurrentIndex(next);
        e->accept();
    }
};

QTableWidget* readOnlyTable(QWidget* parent, const char* name)
{
    auto* t = named(new CellTable(parent), name);
    // This stops editing by the user only; setMatrix can still replace the items.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return t;
}

// Writes a header line and then one line per row, each ended by a newline. With row names the
// header starts with an empty field, so the class names stand over their columns: classes A and B
// give "(empty), A, B" and then "A, 5, 1". The header items are read without a null check, so each
// column, and with row names each row, must have been labelled first. A table still without rows
// and columns gives a lone newline.
QString tableRows(const QTableWidget* t, bool withRowNames)
{
    QStringList header;
    if (withRowNames)
        header << QString();
    for (int c = 0; c < t->columnCount(); ++c)
        header << t->horizontalHeaderItem(c)->text();
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList row;
        if (withRowNames)
            row << t->verticalHeaderItem(r)->text();
        // A cell without an item becomes an empty field, which keeps the later columns in place.
        for (int c = 0; c < t->columnCount(); ++c)
            row << (t->item(r, c) ? t->item(r, c)->text() : QString());
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QString times(int n)
{
    return polishCount(n, QStringLiteral("raz"), QStringLiteral("razy"), QStringLiteral("razy"));
}

} // namespace

// With 5 folds and 3 repeats, the reference-fold protocol gives 3 × (5 - 1) = 12 and k-fold gives
// 3. Leave-one-out also returns the repeats, so it counts an object once only when the caller
// passes repeats as 1.
int countsPerObject(const ConfusionCounts& c)
{
    switch (c.protocol) {
    case brevold::Protocol::ReferenceFold:
        return c.repeats * (c.folds - 1);
    case brevold::Protocol::KFold:
    case brevold::Protocol::LeaveOneOut:
        break;
    }
    return c.repeats;
}

// Builds the note in order: the protocol's sentence without its full stop, the repeats clause, the
// full stop, the objects left out, the total. For the reference-fold protocol with 5 folds, 2
// repeats, 100 objects in folds and 103 loaded, each object counts 2 × 4 = 8 times, 3 are left out
// and the total is 100 × 8 = 800.
QString countsNote(const ConfusionCounts& c)
{
    const int each = countsPerObject(c);
    int counted = c.foldObjects;
    QString note;
    switch (c.protocol) {
    case brevold::Protocol::ReferenceFold:
        note = QStringLiteral("Każdy z %1 foldów jest po kolei zbiorem odniesienia, a obiekty pozostałych foldów są "
                              "klasyfikowane: każdy obiekt w foldach jest klasyfikowany raz na każdy inny fold (%2)")
                   .arg(c.folds)
                   .arg(times(c.folds - 1));
        break;
    case brevold::Protocol::KFold:
        note = QStringLiteral("Każdy z %1 foldów jest po kolei klasyfikowany, a pozostałe foldy są zbiorem "
                              "odniesienia: każdy obiekt w foldach jest klasyfikowany raz")
                   .arg(c.folds);
        break;
    case brevold::Protocol::LeaveOneOut:
        // No folds are dealt here, so all loaded objects count and the left-out sentence below
        // drops away.
        counted = c.objects;
        note = QStringLiteral("Każdy obiekt jest klasyfikowany raz, a wszystkie pozostałe są jego zbiorem odniesienia");
        break;
    }
    // The clause continues the sentence above, so it has to be added before the full stop.
    if (c.repeats > 1)
        note += QStringLiteral(", w każdym z %1 powtórzeń: razem %2").arg(c.repeats).arg(times(each));
    note += QLatin1Char('.');
    if (const int left = c.objects - counted; left > 0)
        note += QLatin1Char(' ') + polishCount(left, QStringLiteral("obiekt spoza foldów nie jest liczony"),
                                               QStringLiteral("obiekty spoza foldów nie są liczone"),
                                               QStringLiteral("obiektów spoza foldów nie jest liczonych")) +
                QLatin1Char('.');
    // Widened before multiplying, because the product can pass the range of a 32-bit int:
    // 3,000,000 objects at 900 each make 2,700,000,000.
    const long long total = static_cast<long long>(counted) * each;
    return note + QStringLiteral(" Razem: %1 × %2 = %3.")
                      .arg(polishCount(counted, QStringLiteral("obiekt"), QStringLiteral("obiekty"),
                                       QStringLiteral("obiektów")))
                      .arg(each)
                      .arg(polishCount(total, QStringLiteral("klasyfikacja"), QStringLiteral("klasyfikacje"),
                                       QStringLiteral("klasyfikacji")));
}

// Qt::Window makes this a separate top-level window even when it has a parent, which still owns
// it. The tables stay empty until setMatrix is called.
ConfusionWindow::ConfusionWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ConfusionWindow"));
    matrix_ = readOnlyTable(this, "matrix");
    measures_ = readOnlyTable(this, "measures");
    measures_->verticalHeader()->hide();
    note_ = named(new QLabel(this), "note");
    note_->setWordWrap(true);
    summary_ = named(new QLabel(this), "summary");
    // Enter presses it, as it does the chart's buttons.
    auto* copy = named(new TButton(QStringLiteral("Kopiuj tabelę"), this), "copy");
    connect(copy, &QPushButton::clicked, this, &ConfusionWindow::copyTable);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Wiersze: klasa rzeczywista, kolumny: klasa przewidziana"), this));
    v->addWidget(note_);
    // Equal stretch factors let the two tables share the spare height, while the labels and the
    // bottom row take what they need.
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

// May be called again for another run: the title, note, tables and figures are all replaced.
void ConfusionWindow::setMatrix(const brevold::ConfusionMatrix& m, const QStringList& classNames, const QString& source,
                                const brevold::NumberFormat& numbers, const ConfusionCounts& counts)
{
    // Has to come before the first call of number(), which formats with this member.
    numbers_ = numbers;
    setWindowTitle(QStringLiteral("Macierz pomyłek – ") + source);
    note_->setText(countsNote(counts));
    const int n = m.classes();
    QStringList names;
    // Classes are numbered from 1 in the matrix and from 0 in the name list. A class beyond the
    // list gets a made-up name: with 3 classes and 2 names the third is "Klasa 3".
    for (int c = 1; c <= n; ++c)
        names << (c <= classNames.size() ? classNames[c - 1] : QStringLiteral("Klasa %1").arg(c));
    matrix_->clear();
    // The sizes are set before the labels, since Qt labels only the rows and columns that already
    // exist.
    matrix_->setRowCount(n);
    matrix_->setColumnCount(n);
    matrix_->setHorizontalHeaderLabels(names);
    matrix_->setVerticalHeaderLabels(names);
    for (int a = 1; a <= n; ++a)
        for (int p = 1; p <= n; ++p) {
            auto* item = new QTableWidgetItem(QString::number(m.at(a, p)));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The diagonal holds the correctly classified objects, so it is set in bold.
            if (a == p) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            // The table takes ownership of the item and deletes the one it replaces.
            matrix_->setItem(a - 1, p - 1, item);
        }

    const brevold::ConfusionMeasures ms = brevold::confusionMeasures(m);
    measures_->clear();
    measures_->setColumnCount(int(kMeasureHeader.size()));
    measures_->setHorizontalHeaderLabels(kMeasureHeader);
    // Two rows more than there are classes, for the averages: with 3 classes, rows 0 to 2 are the
    // classes and rows 3 and 4 the macro and weighted averages.
    measures_->setRowCount(n + 2);
    auto fill = [&](int row, const QString& name, const brevold::ClassMeasures& c) {
        const QStringList cells = {name,         number(c.precision), number(c.recall), number(c.specificity),
                                   number(c.f1), QString::number(c.support)};
        for (int col = 0; col < int(cells.size()); ++col)
            measures_->setItem(row, col, new QTableWidgetItem(cells[col]));
    };
    for (int c = 0; c < n; ++c)
        fill(c, names[c], ms.classes[std::size_t(c)]);
    fill(n, QStringLiteral("średnia makro"), ms.macro);
    fill(n + 1, QStringLiteral("średnia ważona"), ms.weighted);
    // Kept as formatted text, so the summary line and the copied table show the same digits.
    figures_ = {{QStringLiteral("Trafność zrównoważona"), number(ms.balancedAccuracy)},
                {QStringLiteral("Kappa Cohena"), number(ms.kappa)},
                {QStringLiteral("Dokładność"), number(m.accuracy())}};
    QStringList shown;
    for (const auto& [name, value] : figures_)
        shown << name + QStringLiteral(": ") + value;
    summary_->setText(shown.join(QStringLiteral("   ")));
}

// An empty line separates the matrix, the measures and the figures. The measures go without row
// names because their first column already holds the names.
QString ConfusionWindow::tableText() const
{
    QString text = tableRows(matrix_, true) + QLatin1Char('\n') + tableRows(measures_, false) + QLatin1Char('\n');
    for (const auto& [name, value] : figures_)
        text += name + QLatin1Char('\t') + value + QLatin1Char('\n');
    return text;
}

void ConfusionWindow::copyTable()
{
    QGuiApplication::clipboard()->setText(tableText());
}
