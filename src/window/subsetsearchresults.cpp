// The search window's results: the ranked subsets, the attribute ranking as a chart, the checks
// of the winner, and the table for a spreadsheet.
#include "subsetsearchwindow.h"
#include "named.h"

#include "crossval/foldcheck.h"
#include "data/files.h"
#include "dialogs.h"
#include "placetext.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {


// A cell that sorts by the number it stands for rather than by its text.
class NumberItem : public QTableWidgetItem {
public:
    // The number is kept under Qt::UserRole, apart from the text shown: as text, "10" would sort
    // before "9".
    NumberItem(const QString& text, double value) : QTableWidgetItem(text) { setData(Qt::UserRole, value); }
    bool operator<(const QTableWidgetItem& other) const override
    {
        return data(Qt::UserRole).toDouble() < other.data(Qt::UserRole).toDouble();
    }
};

// The column order is shared: the cells of fillTable and the fields of tableText follow it, and
// the last column is the one that stretches.
const QStringList kHeader = {QStringLiteral("Miejsce"), QStringLiteral("Dokładność"), QStringLiteral("K"),
                             QStringLiteral("Rozmiar"), QStringLiteral("Atrybuty")};

// A CSV field, quoted when it holds a separator, a quote or a line break.
QString csvField(const QString& s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')))
        return s;
    // Quotes inside are doubled, so a"b becomes "a""b". The copy is needed because replace()
    // changes the string it is called on.
    return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

// Builds the results pane: the table above the chart in a splitter, then the checks and the
// buttons. The fill and show methods use the pointers stored here without testing them, so this
// must run before results are shown.
void SubsetSearchWindow::createResults()
{
    auto* results = named(new QWidget(this), "results");
    table_ = named(new QTableWidget(0, int(kHeader.size()), results), "table");
    table_->setHorizontalHeaderLabels(kHeader);
    for (int c = 0; c + 1 < int(kHeader.size()); ++c)
        table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(int(kHeader.size()) - 1, QHeaderView::Stretch);
    table_->setWordWrap(false); // one line a subset; the whole list in the cell's tooltip
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSortingEnabled(true);

    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Atrybuty wśród najlepszych podzbiorów"));
    chart->legend()->hide();
    chart_ = named(new QChartView(chart, results), "ranking");
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setMinimumHeight(280);

    checks_ = named(new QLabel(results), "checks");
    checks_->setWordWrap(true);
    checks_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tick_ = named(new QPushButton(QStringLiteral("Zaznacz atrybuty"), results), "tick");
    copy_ = named(new QPushButton(QStringLiteral("Kopiuj tabelę"), results), "copy");
    save_ = named(new QPushButton(QStringLiteral("Zapisz CSV…"), results), "saveCsv");
    connect(tick_, &QPushButton::clicked, this, &SubsetSearchWindow::tickSelected);
    connect(copy_, &QPushButton::clicked, this, &SubsetSearchWindow::copyTable);
    connect(save_, &QPushButton::clicked, this, &SubsetSearchWindow::saveCsv);

    auto* split = new QSplitter(Qt::Vertical, results);
    split->addWidget(table_);
    split->addWidget(chart_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(tick_);
    buttons->addStretch(1);
    buttons->addWidget(copy_);
    buttons->addWidget(save_);
    auto* v = new QVBoxLayout(results);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(split, 1);
    v->addWidget(checks_);
    v->addLayout(buttons);
}

// Uses the number format of source_, so accuracies look alike in the table, the checks and the
// copied text; csvText goes its own way.
QString SubsetSearchWindow::accText(double acc) const
{
    return QString::fromStdString(source_.numbers.acc(acc));
}

// Position a of the mask stands for name a, and '1' marks it as chosen: "101" over A, B, C gives
// "A, C". The loop stops at the shorter of the two.
QString SubsetSearchWindow::attributeNames(const std::string& mask) const
{
    QStringList names;
    for (std::size_t a = 0; a < mask.size() && a < std::size_t(source_.names.size()); ++a)
        if (mask[a] == '1')
            names << source_.names[qsizetype(a)];
    return names.join(QStringLiteral(", "));
}

// Rebuilds the table from rows_. For one set of results it runs twice, from showRanked and again
// from showResults once the parsimonious row is marked, so it must leave nothing of the earlier
// fill behind.
void SubsetSearchWindow::fillTable()
{
    // With sorting on, setItem could move the row being filled, and its remaining cells would land
    // in another one.
    table_->setSortingEnabled(false);
    table_->clearContents();
    table_->setRowCount(int(rows_.size()));
    for (int i = 0; i < int(rows_.size()); ++i) {
        const SubsetRow& r = rows_[std::size_t(i)];
        const std::array<QTableWidgetItem*, 5> cells = {
            new NumberItem(QString::number(r.rank), r.rank), new NumberItem(accText(r.acc), r.acc),
            new NumberItem(QString::number(r.K), r.K), new NumberItem(QString::number(r.size), r.size),
            new QTableWidgetItem(r.attributes)};
        cells[4]->setToolTip(r.attributes);
        // A row can carry both marks and then reads "najlepszy, oszczędny wybór".
        QString mark;
        if (r.best)
            mark = QStringLiteral("najlepszy");
        if (r.parsimonious)
            mark += (mark.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("oszczędny wybór");
        for (int c = 0; c < int(cells.size()); ++c) {
            if (!mark.isEmpty()) {
                QFont f = cells[std::size_t(c)]->font();
                f.setBold(true);
                cells[std::size_t(c)]->setFont(f);
                cells[std::size_t(c)]->setToolTip(mark);
            }
            cells[std::size_t(c)]->setData(Qt::UserRole + 1, i); // the row of rows_
            table_->setItem(i, c, cells[std::size_t(c)]);
        }
    }
    table_->setSortingEnabled(true);
    // Puts the table back in rank order whatever column the user had sorted by, so that row 0,
    // selected next, holds rank 1.
    table_->sortByColumn(0, Qt::AscendingOrder);
    if (!rows_.empty())
        table_->selectRow(0);
    for (QPushButton* b : {tick_, copy_, save_})
        b->setEnabled(!rows_.empty());
}

// Follows rows_ rather than the view, so the copy is in rank order even after the user has sorted
// the table by another column.
QString SubsetSearchWindow::tableText() const
{
    QString text = kHeader.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const SubsetRow& r : rows_)
        text += QStringList{QString::number(r.rank), accText(r.acc), QString::number(r.K), QString::number(r.size),
                            r.attributes}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    return text;
}

// Adds the raw mask to the table's columns. Only the attributes go through csvField: two or more
// names are joined with commas, so that field needs the quotes.
QString SubsetSearchWindow::csvText() const
{
    // Exact accuracies with a point, as spreadsheets and scripts read them back.
    const brevold::NumberFormat plain('.');
    QString text = QStringLiteral("rank,accuracy,K,size,mask,attributes\n");
    for (const SubsetRow& r : rows_)
        text += QStringList{QString::number(r.rank), QString::fromStdString(plain.exact(r.acc)), QString::number(r.K),
                            QString::number(r.size), QString::fromStdString(r.mask), csvField(r.attributes)}
                    .join(QLatin1Char(',')) +
                QLatin1Char('\n');
    return text;
}

// Sorting moves the table's rows but not rows_, so the position on screen cannot serve as an
// index; the one stored in the cell by fillTable does. The first selected cell is enough, as the
// cells of a row carry the same index.
void SubsetSearchWindow::tickSelected()
{
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    // The callback may be unset, and calling an empty std::function would throw.
    if (selected.isEmpty() || !onTickAttributes)
        return;
    const int row = selected.front()->data(Qt::UserRole + 1).toInt();
    onTickAttributes(rows_[std::size_t(row)].mask);
}

void SubsetSearchWindow::copyTable()
{
    QGuiApplication::clipboard()->setText(tableText());
}

void SubsetSearchWindow::saveCsv()
{
    const auto chosen = dialogs_.saveFile(this, QStringLiteral("Pliki CSV (*.csv);;Wszystkie pliki (*)"),
                                          QStringLiteral("csv"), QString());
    if (!chosen)
        return;
    QString path = *chosen;
    // The answer comes through the Dialogs interface, which need not be Qt's dialog, so a bare
    // name gets its suffix here: "wyniki" becomes "wyniki.csv", while "wyniki.txt" stays.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // A value means failure and holds the reason. The path is passed in the file system's
    // encoding, the contents in UTF-8.
    if (const auto reason =
            brevold::writeFileReplacing(QFile::encodeName(path).toStdString(), csvText().toUtf8().toStdString()))
        dialogs_.error(this, QStringLiteral("Nie można zapisać pliku %1:\n%2")
                                 .arg(printableName(QDir::toNativeSeparators(path)), QString::fromLocal8Bit(reason->c_str())));
}

// `top` fills the table and the chart, while `perSize` serves only to find the parsimonious pick.
// showRanked rebuilds rows_, so the marks must be set after it, and the table filled again to show
// them.
void SubsetSearchWindow::showResults(const std::vector<brevold::RankedMask>& top,
                                     const std::vector<brevold::RankedMask>& perSize)
{
    const std::optional<brevold::RankedMask> pick =
        brevold::parsimoniousPick(perSize, source_.ws->FQueryCount);
    showRanked(top);
    // Mask and K must both match, so the same subset at another K stays unmarked. A pick that is
    // not in `top` marks no row, yet showChecks still reports it.
    for (SubsetRow& r : rows_)
        r.parsimonious = pick && pick->mask == r.mask && pick->K == r.K;
    fillTable();
    // The test keeps front() from being called on an empty list; showChecks then leaves out the
    // line of the best subset.
    showChecks(top.empty() ? std::nullopt : std::optional<brevold::RankedMask>(top.front()), pick);
}

// Relies on `top` being ordered best first: the position alone gives the rank, and entry 0 gets
// the best mark. Equal accuracies therefore still receive different ranks.
void SubsetSearchWindow::showRanked(const std::vector<brevold::RankedMask>& top)
{
    rows_.clear();
    for (std::size_t i = 0; i < top.size(); ++i) {
        const brevold::RankedMask& m = top[i];
        SubsetRow r;
        r.rank = int(i) + 1;
        r.acc = m.acc;
        r.K = m.K;
        r.mask = m.mask;
        // The size is the number of '1' characters: "0110" has size 2.
        r.size = int(std::count(m.mask.begin(), m.mask.end(), '1'));
        r.attributes = attributeNames(m.mask);
        r.best = i == 0;
        rows_.push_back(std::move(r));
    }
    ranking_ = brevold::attributeRanking(top, int(source_.names.size()));
    fillTable();
    fillChart();
}

// Draws ranking_ afresh, so it must run after showRanked has updated it. Without rows the chart is
// left empty, with neither series nor axes.
void SubsetSearchWindow::fillChart()
{
    QChart* chart = chart_->chart();
    // This also deletes the series with their bar sets, so nothing of the previous chart needs
    // freeing except the axes.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis); // gives the axis back rather than deleting it
        delete axis;
    }
    if (rows_.empty())
        return;
    // The most frequent at the top (a horizontal bar chart draws its first category lowest),
    // as many as stay legible.
    constexpr int kShown = 12;
    std::vector<brevold::AttributeCount> shown;
    // Takes the first entries with a count above zero, up to the limit. The order is kept, and
    // shown.front() below is used as the largest count, so ranking_ must run from the most
    // frequent down.
    for (const brevold::AttributeCount& a : ranking_)
        if (a.count > 0 && int(shown.size()) < kShown)
            shown.push_back(a);
    auto* set = new QBarSet(QStringLiteral("Podzbiorów"));
    QStringList names;
    // With nothing to show, 1 keeps the axis from having an empty range.
    const int most = shown.empty() ? 1 : shown.front().count;
    // Counts and names are added in the same reversed order, so a bar and its label stay together:
    // 7, 5, 2 goes in as 2, 5, 7, which draws 7 at the top.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        *set << it->count;
        // Attributes are numbered from 1, the names from 0.
        names << source_.names[it->attribute - 1];
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto* categories = new QBarCategoryAxis;
    categories->append(names);
    QFont small = categories->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    categories->setLabelsFont(small);
    categories->setTruncateLabels(false); // the axis is given the room the names need
    chart->addAxis(categories, Qt::AlignLeft);
    // An axis can be attached only when both it and the series already belong to the chart, hence
    // the order of the calls.
    series->attachAxis(categories);
    auto* counts = new QValueAxis;
    counts->setRange(0, most);
    counts->setLabelFormat(QStringLiteral("%d"));
    counts->setTickType(QValueAxis::TicksDynamic);
    counts->setTickAnchor(0);
    // Adding 7 before dividing rounds up: a largest count of 50 gives steps of 57 / 8 = 7, and one
    // of 5 gives steps of 1.
    counts->setTickInterval(std::max(1, (most + 7) / 8)); // whole counts, at most about 8 steps
    counts->setTitleText(QStringLiteral("w ilu z %1 najlepszych (najczęstsze %2 atrybutów)")
                             .arg(rows_.size())
                             .arg(shown.size()));
    chart->addAxis(counts, Qt::AlignBottom);
    series->attachAxis(counts);
}

// Writes a line for each given candidate: its ranked accuracy and size, its accuracy with each
// fold as the reference set, and their mean. The evaluation runs within the call, which returns
// only when the label is set.
void SubsetSearchWindow::showChecks(const std::optional<brevold::RankedMask>& best,
                                    const std::optional<brevold::RankedMask>& pick)
{
    QStringList lines;
    const bool everyK = everyK_->isChecked();
    // With everyK, 0 is passed in place of a K and the K reported for each fold is shown beside
    // its accuracy; otherwise the candidate's own K is used and left out of the text.
    auto check = [&](const QString& what, const brevold::RankedMask& m) {
        brevold::FastFoldEvaluator evaluator;
        const brevold::FoldCheck c =
            brevold::checkOnEveryFold(*source_.ws, source_.folds, source_.measure, m.mask, everyK ? 0 : m.K,
                                      fold_->value(), evaluator, source_.scaling, source_.rule);
        QStringList folds;
        for (std::size_t f = 0; f < c.accuracy.size(); ++f)
            folds << (everyK ? QStringLiteral("%1 (K=%2)").arg(accText(c.accuracy[f])).arg(c.K[f])
                             : accText(c.accuracy[f]));
        // An arg() with several strings fills its markers in one pass and a later one takes the
        // lowest left, so the calls must follow the numbering.
        lines << QStringLiteral("%1: %2 (%3 atr.), na foldach jako zbiorze odniesienia: %4; średnio %5")
                     .arg(what, accText(m.acc))
                     .arg(std::count(m.mask.begin(), m.mask.end(), '1'))
                     .arg(folds.join(QStringLiteral(", ")), accText(c.mean));
    };
    // An exception ends the checks but not the display: the lines already made stay, its message
    // becomes the last one, and the table and chart are untouched.
    try {
        if (best)
            check(QStringLiteral("Najlepszy"), *best);
        if (pick)
            check(QStringLiteral("Oszczędny wybór (w granicy błędu standardowego)"), *pick);
    } catch (const std::exception& e) {
        lines << QString::fromStdString(e.what());
    }
    checks_->setText(lines.join(QLatin1Char('\n')));
}
