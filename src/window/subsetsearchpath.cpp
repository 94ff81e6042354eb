// The search window's sequential side: the strategy and score from its popup menu, groups of
// attributes from the role table's, the path as it is walked, and accuracy against subset size.
#include "subsetsearchwindow.h"
#include "named.h"

#include "batch/crossvalscores.h"
#include "dialogs.h"
#include "search/subsetscorer.h"
#include "searchrunner.h"
#include "sizechart.h"
#include "tablelabel.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <set>

// Puts the strategy and grouping commands into popup menus. The role table must exist by now, as
// the grouping actions are its children and are added to it.
void SubsetSearchWindow::createSequential()
{
    strategyAction_ = named(new QAction(QStringLiteral("Strategia przeszukiwania…"), this), "strategyAction");
    connect(strategyAction_, &QAction::triggered, this, &SubsetSearchWindow::chooseStrategy);
    addAction(strategyAction_);
    // With this policy Qt builds the popup menu from the widget's own action list, so an action
    // shows only where addAction put it.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    groupAction_ = named(new QAction(QStringLiteral("Grupuj"), roles_), "groupAction");
    ungroupAction_ = named(new QAction(QStringLiteral("Rozgrupuj"), roles_), "ungroupAction");
    connect(groupAction_, &QAction::triggered, this, &SubsetSearchWindow::groupSelected);
    connect(ungroupAction_, &QAction::triggered, this, &SubsetSearchWindow::ungroupSelected);
    roles_->addAction(groupAction_);
    roles_->addAction(ungroupAction_);
    // The same action object serves both menus, as a right click on the role table opens the
    // table's menu and not the window's.
    roles_->addAction(strategyAction_);
    roles_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Gathers the three lower views into tabs. The chart's scroll area must already have been made,
// because addTab takes it over from its former parent; createResults keeps that order.
QWidget* SubsetSearchWindow::resultViews(QWidget* results)
{
    views_ = named(new QTabWidget(results), "views");
    views_->addTab(chartScroll_, QStringLiteral("Ranking atrybutów"));
    // The seven columns are filled by position in showPath, so a change to the headers here needs
    // the same change in its list of cells.
    path_ = named(new QTableWidget(0, 7, views_), "path");
    path_->setHorizontalHeaderLabels({QStringLiteral("Krok"), QStringLiteral("Zmiana"), QStringLiteral("Rozmiar"),
                                      QStringLiteral("Dokładność"), QStringLiteral("Odch. std."), QStringLiteral("K"),
                                      QStringLiteral("Atrybuty")});
    path_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    path_->horizontalHeader()->setStretchLastSection(true);
    path_->verticalHeader()->hide();
    path_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    path_->setSelectionBehavior(QAbstractItemView::SelectRows);
    path_->setWordWrap(false);
    path_->setTabKeyNavigation(false);
    views_->addTab(path_, QStringLiteral("Ścieżka"));
    sizeChart_ = new SizeChart(dialogs_, views_);
    views_->addTab(sizeChart_, QStringLiteral("Dokładność a rozmiar"));
    return views_;
}

// An empty name stands for the reference fold and serves as a test too: sequentialSettings refuses
// the protocol score when it gets one.
QString SubsetSearchWindow::protocolName() const
{
    const brevold::Protocol p = source_.evaluation.protocol;
    switch (p) {
    case brevold::Protocol::ReferenceFold:
        return {};
    case brevold::Protocol::KFold:
        return labelOf(brevold::protocolRow(p)) + QStringLiteral(", %1 foldów").arg(source_.folds);
    case brevold::Protocol::LeaveOneOut:
        // Leave-one-out has no fold count to add, so it leaves the switch for the bare label
        // below.
        break;
    }
    return labelOf(brevold::protocolRow(p));
}

void SubsetSearchWindow::chooseStrategy()
{
    if (isRunning())
        return;
    // A cancelled dialog gives no value. That and an unchanged choice both return early, so the
    // measured rate and the settings stay as they were.
    const std::optional<StrategyChoice> chosen = dialogs_.chooseStrategy(this, strategy_, protocolName());
    if (!chosen || *chosen == strategy_)
        return;
    strategy_ = *chosen;
    // A rate measured under the old strategy says nothing of the new one. At zero,
    // estimatedSeconds answers -1 and no time is shown until calibrate() measures again.
    rate_ = 0;
    settingsChanged();
}

namespace {

// The attributes (from 1) of the table's selected rows, ascending.
std::vector<int> selectedAttributes(const QTableWidget& table)
{
    // The selection holds one index per cell, so a row can turn up more than once. The set drops
    // the repeats and puts the rows in ascending order, which the binary searches and front()
    // below rely on.
    std::set<int> rows;
    for (const QModelIndex& i : table.selectionModel()->selectedIndexes())
        rows.insert(i.row() + 1);
    return {rows.begin(), rows.end()};
}

// `attrs` out of every group; a group left with fewer than two attributes goes.
void takeOut(std::vector<brevold::AttributeGroup>& groups, const std::vector<int>& attrs)
{
    // Taking {2, 3} out of a group {1, 2, 3} leaves {1}, and the step after this loop then removes
    // that group. The list to take out must be sorted for the binary search.
    for (brevold::AttributeGroup& g : groups)
        std::erase_if(g.attributes, [&](int a) { return std::binary_search(attrs.begin(), attrs.end(), a); });
    std::erase_if(groups, [](const brevold::AttributeGroup& g) { return g.attributes.size() < 2; });
}

} // namespace

// Makes one group of the selected attributes, pulling them out of the groups they were in so that
// no attribute belongs to two. With "grupa 1" holding {1, 2, 3}, selecting 3 and 4 leaves it {1,
// 2} and adds "grupa 2" with {3, 4}.
void SubsetSearchWindow::groupSelected()
{
    const std::vector<int> attrs = selectedAttributes(*roles_);
    if (isRunning() || attrs.size() < 2)
        return;
    // Done before the number is chosen, so a group that dissolves here frees its own. If "grupa 1"
    // was {1, 2} and the selection is {2, 5}, the new group is "grupa 1" again.
    takeOut(groups_, attrs);
    // The lowest number no group has.
    int n = 1;
    while (std::any_of(groups_.begin(), groups_.end(),
                       [&](const brevold::AttributeGroup& g) { return g.name == "grupa " + std::to_string(n); }))
        ++n;
    groups_.push_back({"grupa " + std::to_string(n), attrs});
    // Groups follow the table's order by their first attribute. Each has at least two attributes
    // at this point, so front() exists, and no two share one, so there are no ties.
    std::sort(groups_.begin(), groups_.end(), [](const brevold::AttributeGroup& a, const brevold::AttributeGroup& b) {
        return a.attributes.front() < b.attributes.front();
    });
    showGroups();
    settingsChanged();
}

// Takes out only the selected attributes, not their whole groups: a group of four that loses one
// stays as a group of three.
void SubsetSearchWindow::ungroupSelected()
{
    if (isRunning())
        return;
    takeOut(groups_, selectedAttributes(*roles_));
    showGroups();
    settingsChanged();
}

void SubsetSearchWindow::showGroups()
{
    for (int a = 0; a < roles_->rowCount() && a < int(source_.names.size()); ++a) {
        // The text is built afresh from the attribute's name, so tags from earlier groupings don't
        // pile up in the cell.
        QString text = source_.names[a];
        for (const brevold::AttributeGroup& g : groups_)
            if (std::binary_search(g.attributes.begin(), g.attributes.end(), a + 1))
                text += QStringLiteral("  [%1]").arg(QString::fromStdString(g.name));
        if (QTableWidgetItem* item = roles_->item(a, 0))
            item->setText(text);
    }
}

// Turns the window's choices and the plan into settings for a sequential run, or gives no value
// and, when the caller passed a string, the reason in it. For the exhaustive walk it returns
// default settings, which only say that nothing stands in the way.
std::optional<brevold::SequentialSettings> SubsetSearchWindow::sequentialSettings(const brevold::SearchPlan& p,
                                                                                  QString* refusal) const
{
    const auto refuse = [refusal](const QString& text) -> std::optional<brevold::SequentialSettings> {
        if (refusal)
            *refusal = text;
        return std::nullopt;
    };
    brevold::SequentialSettings s;
    if (!strategy_.sequential()) {
        // Groups left over from a sequential strategy are refused, not dropped, so that the user
        // doesn't get an exhaustive result that ignored them.
        if (!groups_.empty())
            return refuse(QStringLiteral("Grupy atrybutów działają tylko ze strategią sekwencyjną (Strategia "
                                         "przeszukiwania… w menu podręcznym okna)."));
        return s;
    }
    if (strategy_.protocolScore && protocolName().isEmpty())
        return refuse(QStringLiteral("Ocena podzbioru protokołem wymaga walidacji krzyżowej albo leave-one-out "
                                     "w „Ustawieniach oceny…”."));
    const brevold::GroupCheck check = brevold::checkGroups(int(source_.names.size()), p.subsets, groups_);
    // The name is looked up before the fault is known, so the index is checked against the list
    // first; with no groups at all the name stays empty.
    const QString group = check.group < int(groups_.size()) ? QString::fromStdString(groups_[std::size_t(check.group)].name)
                                                            : QString();
    switch (check.fault) {
    case brevold::GroupFault::None:
        break;
    // The table makes groups of two attributes or more, each attribute in one.
    case brevold::GroupFault::Empty:
    case brevold::GroupFault::Outside:
    case brevold::GroupFault::Overlap:
        return refuse(QStringLiteral("Grupa %1 nie pasuje do danych.").arg(group));
    case brevold::GroupFault::SplitRequired:
        return refuse(QStringLiteral("W grupie %1 wymagana jest tylko część atrybutów.").arg(group));
    case brevold::GroupFault::SplitExcluded:
        return refuse(QStringLiteral("W grupie %1 wykluczona jest tylko część atrybutów.").arg(group));
    case brevold::GroupFault::AboveMax:
        return refuse(QStringLiteral("Grupa %1 ma więcej atrybutów, niż pozwala największa liczba atrybutów.").arg(group));
    }
    s.strategy = strategy_.strategy;
    s.subsets = p.subsets;
    s.groups = groups_;
    s.tol = strategy_.tol;
    s.top = p.top;
    s.tieBits = p.slotBits;
    // The thread count is kept as a power of two: threadBits of 3 means 8 threads.
    s.threads = 1 << source_.threadBits;
    return s;
}

// Expects a plan that sequentialSettings accepts, as it uses the settings without testing them.
// The scorer is chosen here: the whole protocol on a copy of the main window's workspace, or the
// one reference fold of the spin box.
void SubsetSearchWindow::startSequential(const brevold::SearchPlan& p)
{
    const std::optional<brevold::SequentialSettings> settings = sequentialSettings(p, nullptr);
    std::unique_ptr<brevold::ScorerSource> scores;
    if (strategy_.protocolScore) {
        // Every step of the protocol from the main window's folds, each assembled on its own.
        if (!snapshot_)
            snapshot_ = std::make_unique<brevold::Workspace>(*source_.ws);
        else
            *snapshot_ = *source_.ws;
        scores = std::make_unique<brevold::CrossValidatedScores>(*snapshot_, source_.folds, source_.evaluation, p.kMode,
                                                                 p.K);
    } else {
        scores = std::make_unique<brevold::ReferenceFoldScores>(snapshot(fold_->value()), p);
    }
    // Read before the scorer is moved into the runner, since the pointer is null afterwards.
    const int queries = scores->queries();
    runner_->startSequential(int(source_.names.size()), *settings, std::move(scores));
    // From here on scoreQueries() answers with the scorer's own number. It is stored only after
    // the runner has started, so an exception from the start leaves the earlier number in place.
    scoreQueries_ = queries;
}

// Writes the whole path anew on each call, so an empty path clears the table.
void SubsetSearchWindow::showPath(const std::vector<brevold::PathStep>& path)
{
    shownPath_ = path;
    std::vector<std::string> names;
    for (const QString& name : source_.names)
        names.push_back(name.toStdString());
    // Shrinking the count deletes the rows left over from a longer path.
    path_->setRowCount(int(path.size()));
    for (int i = 0; i < int(path.size()); ++i) {
        const brevold::PathStep& s = path[std::size_t(i)];
        QStringList attributes;
        for (const std::string& name : brevold::maskAttributes(s.mask, names))
            attributes << QString::fromStdString(name);
        const QStringList cells = {QString::number(brevold::pathStepNumber(path, std::size_t(i))),
                                   QString::fromStdString(brevold::pathStepText(s, names)),
                                   QString::number(brevold::maskSize(s.mask)),
                                   accText(s.score.acc),
                                   s.score.sd ? accText(*s.score.sd) : QString(),
                                   QString::number(s.score.K),
                                   attributes.join(QStringLiteral(", "))};
        for (int c = 0; c < int(cells.size()); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == int(cells.size()) - 1)
                item->setToolTip(cells[c]);
            // The table owns its items: setItem takes the new one and deletes the one it replaces.
            path_->setItem(i, c, item);
        }
    }
    // Keeps the newest step in sight while the path grows.
    if (!path.empty())
        path_->scrollToBottom();
}

// Draws the best accuracy of each size. The position in perSize is the size and a K of 0 marks a
// size with no result: K values {0, 5, 3, 0, 1} give points at 1, 2 and 4. The deviations may be a
// shorter list, and sizes past its end get none.
void SubsetSearchWindow::showSizes(const std::vector<brevold::RankedMask>& perSize,
                                   const std::vector<std::optional<double>>& sd)
{
    std::vector<SizeBest> sizes;
    for (std::size_t size = 0; size < perSize.size(); ++size)
        if (perSize[size].K != 0)
            sizes.push_back({int(size), perSize[size].acc, size < sd.size() ? sd[size] : std::nullopt, perSize[size].K,
                             perSize[size].mask});
    // The pick as the ranked results complete it, the best as the table's first row.
    std::optional<int> best, pick;
    // Taken from the rows the table holds, so the ranked list must be filled before this call for
    // the mark to match the chart.
    if (!rows().empty())
        best = rows().front().size;
    // With no sizes the pick isn't sought, so clearing the window never gets to scoreQueries(),
    // which may need a snapshot that no run has made yet.
    if (!sizes.empty())
        if (const auto p = brevold::parsimoniousPick(perSize, scoreQueries()))
            pick = brevold::maskSize(p->mask);
    const QString strategy = labelOf(brevold::strategyRow(strategy_.strategy));
    sizeChart_->setSizes(std::move(sizes), best, pick,
                         QStringLiteral("Dokładność a liczba atrybutów — %1 — %2").arg(source_.dataName, strategy),
                         QFileInfo(source_.dataName).completeBaseName(), source_.numbers);
}
