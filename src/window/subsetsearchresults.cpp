// The search window's results: the ranked subsets, the attribute ranking as a chart, the checks
// of the winner, and the table for a spreadsheet.
#include "subsetsearchwindow.h"
#include "named.h"

#include "crossval/foldcheck.h"
#include "data/files.h"
#include "dialogs.h"
#include "placetext.h"
#include "tbutton.h"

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
#include <QProgressBar>
#include <QPushButton>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

// The bars' height on the ranking chart: each bar's name legible beside it.
constexpr int kBarPixels = 22;

// A whole step of 1, 2 or 5 times a power of ten that cuts 0..most into at most `intervals`.
int countStep(int most, int intervals)
{
    // Tries 1, 2, 5, 10, 20, 50 and so on, and returns the first that reaches far enough. For 37
    // in 8 intervals, 1 covers 8, 2 covers 16 and 5 covers 40, so the step is 5.
    for (int power = 1;; power *= 10)
        for (const int m : {1, 2, 5})
            if (m * power * intervals >= most)
                return m * power;
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
QString csvField(const QString& s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')))
        return s;
    // Quotes inside the field are doubled, so a"b becomes "a""b". The copy is there because
    // replace() changes the string it is called on.
    return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

// Builds the results side: a splitter with the table above the tabbed views, then the winner's
// checks and the buttons. The parts depend on the order here: the model comes before the table
// that shows it, and the chart's scroll area before resultViews puts it into a tab.
void SubsetSearchWindow::createResults()
{
    auto* results = named(new QWidget(this), "results");
    resultsFor_ = named(new QLabel(results), "resultsFor");
    resultsFor_->setWordWrap(true);
    resultsFor_->setTextFormat(Qt::PlainText);
    model_ = new SubsetRowsModel(this);
    table_ = named(new QTableView(results), "table");
    table_->setModel(model_);
    QHeaderView* header = table_->horizontalHeader();
    // Covers the columns before the attribute list, which takes the remaining width. It relies on
    // Attributes being the last real column in the enum.
    for (int c = 0; c < SubsetRowsModel::Attributes; ++c)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(SubsetRowsModel::Attributes, QHeaderView::Stretch);
    header->setResizeContentsPrecision(200); // the widths from the first rows, not from all N
    table_->setWordWrap(false); // one line a subset; the whole list in the cell's tooltip
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6); // one line a row
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setTabKeyNavigation(false);
    // Set before sorting is enabled, because setSortingEnabled(true) sorts at once by whatever the
    // indicator shows. This way the first sort is by ascending rank, the order the rows come in.
    header->setSortIndicator(SubsetRowsModel::Rank, Qt::AscendingOrder);
    table_->setSortingEnabled(true);

    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Atrybuty wśród najlepszych podzbiorów"));
    chart->legend()->hide();
    chart_ = named(new QChartView(chart, results), "ranking");
    chart_->setRenderHint(QPainter::Antialiasing);
    // The same floor as in fillChart, which raises it when there are many bars.
    chart_->setMinimumHeight(280);
    // Every attribute a bar of its own: past the room the window gives, the chart scrolls.
    chartScroll_ = named(new QScrollArea(results), "rankingScroll");
    chartScroll_->setWidget(chart_);
    // The chart follows the area's width, while its minimum height still holds. A chart taller
    // than the area therefore scrolls vertically, and the horizontal bar isn't needed.
    chartScroll_->setWidgetResizable(true);
    chartScroll_->setFrameShape(QFrame::NoFrame);
    chartScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chartScroll_->setMinimumHeight(200);

    checks_ = named(new QLabel(results), "checks");
    checks_->setWordWrap(true);
    checks_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tick_ = named(new TButton(QStringLiteral("Zaznacz atrybuty"), results), "tick");
    copy_ = named(new TButton(QStringLiteral("Kopiuj tabelę"), results), "copy");
    save_ = named(new TButton(QStringLiteral("Zapisz CSV…"), results), "saveCsv");
    connect(tick_, &QPushButton::clicked, this, &SubsetSearchWindow::tickSelected);
    connect(copy_, &QPushButton::clicked, this, &SubsetSearchWindow::copyTable);
    connect(save_, &QPushButton::clicked, this, &SubsetSearchWindow::saveCsv);

    auto* split = new QSplitter(Qt::Vertical, results);
    split->addWidget(table_);
    split->addWidget(resultViews(results));
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    split->setSizes({1000, 1000}); // halves, whatever the table's N rows would ask for
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(tick_);
    buttons->addStretch(1);
    buttons->addWidget(copy_);
    buttons->addWidget(save_);
    auto* v = new QVBoxLayout(results);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(resultsFor_);
    v->addWidget(split, 1);
    v->addWidget(checks_);
    v->addLayout(buttons);
}

// Writes an accuracy in the main window's number format, for the screen and the clipboard. The CSV
// file uses its own exact form instead.
QString SubsetSearchWindow::accText(double acc) const
{
    return QString::fromStdString(source_.numbers.acc(acc));
}

QString SubsetSearchWindow::attributeNames(const brevold::RankedResults& ranked, const std::string& mask) const
{
    QStringList names;
    for (const std::string& name : brevold::maskAttributes(mask, ranked.names))
        names << QString::fromStdString(name);
    return names.join(QStringLiteral(", "));
}

// Joins the raw masks with the attribute names and the number of scored queries. A snapshot or a
// scorer's count must exist by now, because scoreQueries() reads one of them.
brevold::RankedResults SubsetSearchWindow::completed(const std::vector<brevold::RankedMask>& top,
                                                     const std::vector<brevold::RankedMask>& perSize) const
{
    std::vector<std::string> names;
    for (const QString& name : source_.names)
        names.push_back(name.toStdString());
    return brevold::completeRanked(top, perSize, scoreQueries(), int(names.size()), names);
}

int SubsetSearchWindow::scoreQueries() const
{
    // A positive count comes from a sequential run's scorer, which may cover every fold of the
    // protocol. Otherwise the count is that of the snapshot, which must then exist.
    return scoreQueries_ > 0 ? scoreQueries_ : snapshot_->FQueryCount;
}

// Replaces the table's rows and carries the selection over by content, since table positions mean
// nothing once the list has changed.
void SubsetSearchWindow::fillTable(std::vector<SubsetRow> rows)
{
    // The selected subset stays selected as the list of a running search changes.
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    std::string mask;
    int K = 0;
    if (!selected.isEmpty()) {
        // The mask and K are copied out because this reference points into the list that setRows
        // is about to replace.
        const SubsetRow& r = model_->rows()[std::size_t(model_->rowAt(selected.front().row()))];
        mask = r.mask;
        K = r.K;
    }
    model_->setRows(std::move(rows), source_.numbers);
    // Without a match the selection falls on the top row of the table as it is sorted now, which
    // need not be the best subset. An empty list selects nothing.
    int select = model_->rowCount() > 0 ? 0 : -1;
    for (int row = 0; row < model_->rowCount() && !mask.empty(); ++row) {
        const SubsetRow& r = model_->rows()[std::size_t(model_->rowAt(row))];
        // Both must agree: the same mask with another K counts as another subset.
        if (r.mask == mask && r.K == K) {
            select = row;
            break;
        }
    }
    if (select >= 0)
        table_->selectRow(select);
    for (QPushButton* b : {tick_, copy_, save_})
        b->setEnabled(model_->rowCount() > 0);
}

QString SubsetSearchWindow::resultsLine() const
{
    // Uses the settings stored with the results, not those the controls show now; showResultsFor
    // compares the two.
    QString line = QStringLiteral("Wyniki dla: ") + resultSettings_;
    if (running_)
        line += QStringLiteral(" (w toku: wyniki częściowe)");
    else if (partial_ && sequentialRun_)
        line += QStringLiteral(" (przerwane po %1 ocenionych podzbiorach: ścieżka częściowa)")
                    .arg(QLocale().toString(qlonglong(resultDone_)));
    else if (partial_)
        line += QStringLiteral(" (przerwane po %1 z %2 podzbiorów: wyniki częściowe)")
                    .arg(QLocale().toString(qlonglong(resultDone_)), QLocale().toString(qlonglong(resultTotal_)));
    return line;
}

// Tab-separated text for pasting into a spreadsheet, with the settings line above the headers. The
// rows go out in rank order whatever column the view is sorted by, because it walks rows() and not
// the table.
QString SubsetSearchWindow::tableText() const
{
    QStringList header;
    for (int c = 0; c < SubsetRowsModel::ColumnCount; ++c)
        header << SubsetRowsModel::header(SubsetRowsModel::Column(c));
    QString text = resultsLine() + QLatin1Char('\n') + header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const SubsetRow& r : rows())
        text += QStringList{QString::number(r.rank), accText(r.acc), QString::number(r.K), QString::number(r.size),
                            r.attributes}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    return text;
}

QString SubsetSearchWindow::csvText() const
{
    // Exact accuracies with a point, as spreadsheets and scripts read them back; the settings on
    // a comment line before the header.
    const brevold::NumberFormat plain('.');
    // A line break in the settings, say from the data's name, would end the comment early and
    // leave its rest as a stray row, so it becomes a space.
    QString text = QStringLiteral("# ") + QString(resultsLine()).replace(QLatin1Char('\n'), QLatin1Char(' ')) +
                   QStringLiteral("\nrank,accuracy,K,size,mask,attributes\n");
    // Only the attribute list goes through csvField, as it is the one field here that has commas
    // of its own. The accuracies are written with a point and so can't clash with the separator.
    for (const SubsetRow& r : rows())
        text += QStringList{QString::number(r.rank), QString::fromStdString(plain.exact(r.acc)), QString::number(r.K),
                            QString::number(r.size), QString::fromStdString(r.mask), csvField(r.attributes)}
                    .join(QLatin1Char(',')) +
                QLatin1Char('\n');
    return text;
}

// Hands the selected subset's mask to the callback, and does nothing without a selection or a
// callback.
void SubsetSearchWindow::tickSelected()
{
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty() || !onTickAttributes)
        return;
    // The selection gives a table row, which rowAt turns into an index of rows(). Without that
    // step a sorted table would hand over another subset's mask.
    onTickAttributes(rows()[std::size_t(model_->rowAt(selected.front().row()))].mask);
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
    // A name typed without an extension gets one: "wyniki" becomes "wyniki.csv", while
    // "wyniki.txt" is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // The returned value is the reason for a failure; no value means the file was written.
    if (const auto reason =
            brevold::writeFileReplacing(QFile::encodeName(path).toStdString(), csvText().toUtf8().toStdString()))
        dialogs_.error(this, QStringLiteral("Nie można zapisać pliku %1:\n%2")
                                 .arg(printableName(QDir::toNativeSeparators(path)), QString::fromLocal8Bit(reason->c_str())));
}

// Shows the list first and then checks the winner and the parsimonious pick on every fold. An
// empty list gives no winner to check.
void SubsetSearchWindow::showResults(const std::vector<brevold::RankedMask>& top,
                                     const std::vector<brevold::RankedMask>& perSize)
{
    const brevold::RankedResults ranked = completed(top, perSize);
    showRanked(ranked);
    showChecks(ranked.top.empty() ? std::nullopt : std::optional<brevold::RankedMask>(ranked.top.front()),
               ranked.parsimonious);
}

void SubsetSearchWindow::showRanked(const brevold::RankedResults& ranked)
{
    const std::vector<brevold::RankedMask>& top = ranked.top;
    const std::optional<brevold::RankedMask>& pick = ranked.parsimonious;
    std::vector<SubsetRow> rows;
    rows.reserve(top.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        const brevold::RankedMask& m = top[i];
        SubsetRow r;
        // Rank is the position in the list, counted from 1, so the caller must pass the subsets
        // with the best first.
        r.rank = int(i) + 1;
        r.acc = m.acc;
        r.K = m.K;
        r.mask = m.mask;
        r.size = brevold::maskSize(m.mask);
        r.attributes = attributeNames(ranked, m.mask);
        r.best = i == 0;
        // The pick is matched by mask and K. If it isn't among the listed subsets no row is
        // marked, though showChecks still reports it.
        r.parsimonious = pick && pick->mask == m.mask && pick->K == m.K;
        rows.push_back(std::move(r));
    }
    // The ranking and the rows are both set before fillChart, which draws its bars from the one
    // and takes the number of subsets in its axis title from the other.
    ranking_ = ranked.ranking;
    fillTable(std::move(rows));
    fillChart();
    showResultsFor();
}

// Returns the results side to its empty state through the same functions that fill it. The table
// goes first, since showSizes reads the rows, and the heading last, since it looks at the rows and
// the settings cleared before it.
void SubsetSearchWindow::clearResults()
{
    ranking_.clear();
    fillTable({});
    fillChart();
    showPath({});
    showSizes({}, {});
    checks_->clear();
    resultSettings_.clear();
    resultDeal_ = 0;
    partial_ = false;
    bar_->setValue(0);
    rateText_->clear();
    showResultsFor();
}

void SubsetSearchWindow::showResultsFor()
{
    // A run that has found nothing yet still gets its heading; the label is hidden only when there
    // is neither a run nor a row.
    if (rows().empty() && !running_) {
        resultsFor_->clear();
        resultsFor_->hide();
        return;
    }
    resultsFor_->show();
    // Both sides are texts made from the settings, so setting a control back to its former value
    // also takes the warning away. During a run no comparison is made.
    const bool other = !running_ && settingsText() != resultSettings_;
    resultsFor_->setText(resultsLine() + (other ? QStringLiteral("\nUwaga: ustawienia są teraz inne.") : QString()));
    // The empty style sheet restores the normal colour once the results are complete and match the
    // settings.
    resultsFor_->setStyleSheet(other || partial_ || running_ ? QStringLiteral("QLabel { color: #b00020; }") : QString());
}

// Describes the current settings in one line. The text is also what showResultsFor compares with
// the stored one, so a new setting that affects the results must be added here too, or changing it
// would bring no warning.
QString SubsetSearchWindow::settingsText() const
{
    QStringList parts;
    parts << source_.dataName;
    parts << (oneK_->isChecked() ? QStringLiteral("K=%1").arg(source_.K) : QStringLiteral("każde K"));
    parts << measure_->text() << scaling_->text() << rule_->text();
    parts << QStringLiteral("od %1 do %2 atrybutów").arg(minAttrs_->value()).arg(maxAttrs_->value());
    QStringList required, excluded;
    for (int a = 0; a < roles_->rowCount() && a < int(source_.names.size()); ++a) {
        const auto* box = static_cast<QComboBox*>(roles_->cellWidget(a, 1));
        // A row without a combo box counts as an attribute with no restriction.
        const int role = box ? box->currentIndex() : 0; // dowolny, wymagany, wykluczony
        if (role == 1)
            required << source_.names[a];
        else if (role == 2)
            excluded << source_.names[a];
    }
    if (!required.isEmpty())
        parts << QStringLiteral("wymagane: ") + required.join(QStringLiteral(", "));
    if (!excluded.isEmpty())
        parts << QStringLiteral("wykluczone: ") + excluded.join(QStringLiteral(", "));
    parts << QStringLiteral("zbiór odniesienia: fold %1 z %2").arg(fold_->value()).arg(source_.folds);
    parts << QStringLiteral("%1 najlepszych").arg(top_->value());
    // The exhaustive walk on the reference fold has an empty text and adds nothing, which avoids
    // an empty part between two semicolons.
    if (const QString strategy = strategyText(strategy_); !strategy.isEmpty())
        parts << strategy;
    // Each group is given by its name and its number of attributes, as in "grupa 1: 3". Groups
    // play no part in the exhaustive walk and are left out there.
    if (strategy_.sequential())
        for (const brevold::AttributeGroup& g : groups_)
            parts << QStringLiteral("%1: %2").arg(QString::fromStdString(g.name)).arg(g.attributes.size());
    return parts.join(QStringLiteral("; "));
}

// Draws the ranking from scratch on each call. The height grows with the bars but has a floor: six
// bars would ask for 6 * 22 + 130 = 262 pixels and get 280, while ten get 350.
void SubsetSearchWindow::fillChart()
{
    QChart* chart = chart_->chart();
    chart->removeAllSeries();
    // The loop runs over a list that axes() returned by value, so taking axes off the chart
    // doesn't disturb it.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis); // gives the axis back rather than deleting it
        delete axis;
    }
    std::vector<brevold::AttributeCount> shown;
    // Attributes found in none of the listed subsets get no bar.
    for (const brevold::AttributeCount& a : ranking_)
        if (a.count > 0)
            shown.push_back(a);
    // Tall enough to name every bar; the scroll area shows what the window has no room for.
    chart_->setMinimumHeight(std::max(280, int(shown.size()) * kBarPixels + 130));
    // The old series and axes are gone by now, so an empty ranking leaves a blank chart.
    if (shown.empty())
        return;
    // The most frequent at the top (a horizontal bar chart draws its first category lowest).
    auto* set = new QBarSet(QStringLiteral("Podzbiorów"));
    QStringList names;
    // Takes the ranking to be sorted by falling count, so the first entry is the largest and sets
    // the axis range.
    const int most = shown.front().count;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        *set << it->count;
        // Attributes are numbered from 1 and the names are stored from 0.
        names << source_.names[it->attribute - 1];
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    // The chart now owns the series, as it does the axes added below. Both the series and an axis
    // must be in the chart before attachAxis can join them.
    chart->addSeries(series);
    auto* categories = new QBarCategoryAxis;
    categories->append(names);
    QFont small = categories->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    categories->setLabelsFont(small);
    categories->setTruncateLabels(false); // the axis is given the room the names need
    chart->addAxis(categories, Qt::AlignLeft);
    series->attachAxis(categories);
    auto* counts = new QValueAxis;
    const int step = countStep(most, 8);
    // Rounds the range up to a whole number of steps so the longest bar ends inside it: for 37
    // with a step of 5, (37 + 4) / 5 * 5 = 40.
    counts->setRange(0, (most + step - 1) / step * step);
    counts->setLabelFormat(QStringLiteral("%d"));
    // Dynamic ticks are placed from the anchor and the interval, here 0, 5, 10 and so on for a
    // step of 5, so that every label is a whole number.
    counts->setTickType(QValueAxis::TicksDynamic);
    counts->setTickAnchor(0);
    counts->setTickInterval(step);
    counts->setTitleText(QStringLiteral("w ilu z %1 najlepszych podzbiorów").arg(rows().size()));
    chart->addAxis(counts, Qt::AlignTop); // in sight above the first bars when the chart scrolls
    series->attachAxis(counts);
}

// Scores the winner and the parsimonious pick again with each fold in turn as the reference set,
// to show how far the result depends on the fold it was found on. It works on snapshot_, which
// must hold the data of the run.
void SubsetSearchWindow::showChecks(const std::optional<brevold::RankedMask>& best,
                                    const std::optional<brevold::RankedMask>& pick)
{
    QStringList lines;
    const bool everyK = everyK_->isChecked();
    auto check = [&](const QString& what, const brevold::RankedMask& m) {
        brevold::FastFoldEvaluator evaluator;
        // When every K was searched, 0 is passed in place of the subset's own K, and the K
        // reported for each fold is then written beside its accuracy.
        const brevold::FoldCheck c =
            brevold::checkOnEveryFold(*snapshot_, source_.folds, {source_.measure, source_.rule, source_.scaling},
                                      m.mask, everyK ? 0 : m.K, fold_->value(), evaluator);
        QStringList folds;
        for (std::size_t f = 0; f < c.accuracy.size(); ++f)
            folds << (everyK ? QStringLiteral("%1 (K=%2)").arg(accText(c.accuracy[f])).arg(c.K[f])
                             : accText(c.accuracy[f]));
        // The number of attributes is the count of '1' characters in the mask: "10110" has 3.
        lines << QStringLiteral("%1: %2 (%3 atr.), na foldach jako zbiorze odniesienia: %4; średnio %5")
                     .arg(what, accText(m.acc))
                     .arg(std::count(m.mask.begin(), m.mask.end(), '1'))
                     .arg(folds.join(QStringLiteral(", ")), accText(c.mean));
    };
    // An exception ends the checks but not the display: lines already made stay and the message
    // follows them. If the first check throws, the second isn't tried.
    try {
        if (best)
            check(QStringLiteral("Najlepszy"), *best);
        if (pick)
            check(QStringLiteral("Podzbiór oszczędny (w granicy błędu standardowego)"), *pick);
    } catch (const std::exception& e) {
        lines << QString::fromStdString(e.what());
    }
    // With neither a winner nor a pick the text is empty, which clears the lines of an earlier
    // run.
    checks_->setText(lines.join(QLatin1Char('\n')));
}
