#pragma once

#include "classifier/distance.h"
#include "classifier/rules.h"
#include "crossval/scaling.h"
#include "crossval/steps.h"
#include "search/sequentialsearch.h"
#include "strategydialog.h"
#include "data/workspace.h"
#include "report/report.h"
#include "search/ranking.h"
#include "search/searchplan.h"
#include "subsetrowsmodel.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Dialogs;
class QButtonGroup;
class QChartView;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QAction;
class QScrollArea;
class QTabWidget;
class SizeChart;
class QSpinBox;
class QTableView;
class QTableWidget;
class QTimer;

namespace brevold {
class SearchRunner;
struct SearchOutcome;
}

// What the main window hands the search window as it opens it.
struct SubsetSearchSource {
    const brevold::Workspace* ws = nullptr; // its folds as the split in force deals them
    int folds = 2;
    int assembledFold = 0; // the fold the last run left as the reference set, 0 before any run
    QStringList names;     // the attributes' names, in order
    int K = 1;             // the K box's K
    brevold::Measure measure = brevold::Measure::Cartesian;
    brevold::Scaling scaling = brevold::Scaling::None; // the runs' scaling, each step by its reference set
    brevold::Rule rule = brevold::Rule::Sum;            // the runs' rule
    int threadBits = 0; // the thread slider's: 2^threadBits threads
    brevold::Evaluation evaluation; // the runs' protocol, for a subset scored over its steps
    QString dataName;   // for the title
    brevold::NumberFormat numbers;
};

// The search over attribute subsets in a window of its own: its settings, the count of subsets
// and an estimate before it starts, its progress while the engine's threads walk (read from
// counters on a timer; the main window stays responsive), and its ranked subsets, the attribute
// ranking and the checks of the winner afterwards.
class SubsetSearchWindow : public QWidget {
    Q_OBJECT
public:
    SubsetSearchWindow(Dialogs& dialogs, QWidget* parent = nullptr);
    ~SubsetSearchWindow() override;

    // Takes the main window's data and settings; only while no search runs.
    void setSource(const SubsetSearchSource& source);
    // A new deal of the same file (the same name and attribute names) keeps the attribute roles,
    // by name, and the size range; results of another deal or file are cleared.
    // The same data with another K, measure, scaling, rule, thread count or last run's fold:
    // the attribute roles stay, the results are marked when their settings differ, and the
    // reference fold follows the last run's.
    void updateSettings(const SubsetSearchSource& source);
    bool isRunning() const;
    // While the main window runs, the workspace is its: no calibration, no start.
    void setHeld(bool held);

    // The main window ticks the attributes of a mask.
    std::function<void(const std::string& mask)> onTickAttributes;

    // The plan the settings describe, or the reason they describe none.
    std::optional<brevold::SearchPlan> plan(QString* refusal = nullptr) const;
    const std::vector<SubsetRow>& rows() const { return model_->rows(); }
    // The table as "Kopiuj tabelę" copies it (tab-separated) and as "Zapisz CSV…" writes it: a
    // line naming the settings the results are for ("# " before it in the CSV), then a header
    // line and the rows.
    QString tableText() const;
    QString csvText() const;
    // The settings the controls hold, in words, as "Wyniki dla: …" names them.
    QString settingsText() const;

    // The strategy and score beyond the window's controls ("Strategia przeszukiwania…" of its
    // popup menu), and the groups of attributes the role table's "Grupuj" made.
    const StrategyChoice& strategy() const { return strategy_; }
    const std::vector<brevold::AttributeGroup>& groups() const { return groups_; }
    // The path of the last sequential search (so far, while it runs).
    const std::vector<brevold::PathStep>& path() const { return shownPath_; }
    const SizeChart& sizeChart() const { return *sizeChart_; }

    // The popup menus' work.
    void chooseStrategy();
    void groupSelected();
    void ungroupSelected();

    // The buttons' work.
    void startOrStop();
    void tickSelected();
    void copyTable();
    void saveCsv();
    // Stops a running search and waits for its threads.
    void stopAndWait();

signals:
    // A search starts (true) or has ended (false): the main window holds its runs and settings
    // meanwhile, as its own runs do.
    void runningChanged(bool running);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter not taken by a focused control starts the search, as a dialog's default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createSettings();
    void createResults();
    // The count and estimate anew, and a calibration once the settings rest.
    void settingsChanged();
    void showSettings();
    void showCount();
    // A count of subsets as the window writes it: exact, or "około 6,8e+29" past what a double
    // holds exactly.
    QString countText(double count) const;
    // A duration whose parts never break across lines.
    QString durationText(double seconds) const;
    // The estimated seconds of the search, -1 before a calibration.
    double estimatedSeconds(double count) const;
    void calibrate();
    // Whether the user lets a search of that count and estimate start.
    bool agreedToStart(double count);
    // The attribute roles' table, roles carried over from `kept` by name.
    void fillRoles(const QStringList& names, const QHash<QString, int>& kept);
    QHash<QString, int> rolesByName() const;
    // The results gone, with the progress line: other data or another deal.
    void clearResults();
    // "Wyniki dla: …" above the table, marked when the settings differ now.
    void showResultsFor();
    // A copy of the main window's folds with fold f as the reference set, scaled as the main
    // window's runs scale it: what the search and its calibration evaluate, so that the main
    // window's sets stay as its last run left them.
    const brevold::Workspace& snapshot(int f);
    void begin();
    void poll();
    void finish(const brevold::SearchOutcome& outcome);
    void showResults(const std::vector<brevold::RankedMask>& top, const std::vector<brevold::RankedMask>& perSize);
    // The popup menus, the path's table and the size chart.
    void createSequential();
    QWidget* resultViews(QWidget* results);
    // The sequential search's settings from the plan, or the reason there are none.
    std::optional<brevold::SequentialSettings> sequentialSettings(const brevold::SearchPlan& p, QString* refusal) const;
    // Starts the path on the runner; throws what it throws.
    void startSequential(const brevold::SearchPlan& p);
    // The names of the grouped attributes in the role table, with their group's.
    void showGroups();
    void showPath(const std::vector<brevold::PathStep>& path);
    // The best of each size (K 0 where none) with their sd, the best and the pick marked.
    void showSizes(const std::vector<brevold::RankedMask>& perSize, const std::vector<std::optional<double>>& sd);
    QString protocolName() const;
    // The objects a score is over, for the standard error of the parsimonious pick.
    int scoreQueries() const;
    // The search's results as the batch tool completes them, named as the window's list names
    // the attributes.
    brevold::RankedResults completed(const std::vector<brevold::RankedMask>& top,
                                     const std::vector<brevold::RankedMask>& perSize) const;
    // The rows of the ranked list with its pick marked, and its ranking chart; no checks.
    void showRanked(const brevold::RankedResults& ranked);
    void fillTable(std::vector<SubsetRow> rows);
    void fillChart();
    // The best and the parsimonious pick with every fold in turn as the reference set.
    void showChecks(const std::optional<brevold::RankedMask>& best, const std::optional<brevold::RankedMask>& pick);
    QString attributeNames(const brevold::RankedResults& ranked, const std::string& mask) const;
    QString accText(double acc) const;
    // The first line of the exports.
    QString resultsLine() const;

    Dialogs& dialogs_;
    SubsetSearchSource source_;
    brevold::SearchRunner* runner_ = nullptr;
    std::unique_ptr<brevold::Workspace> snapshot_; // allocated at the first search or calibration
    double runStart_ = 0.0; // seconds on the steady clock
    double rate_ = 0.0;     // subsets per second from the last calibration, 0 before one
    bool held_ = false;
    int polls_ = 0; // of the running search, by the timer
    SubsetRowsModel* model_ = nullptr;
    std::vector<brevold::AttributeCount> ranking_;
    QString resultSettings_;     // settingsText() as the results' search started
    std::uint64_t resultDeal_ = 0; // the folds they were searched on (foldsChecksum)
    bool running_ = false;       // the shown rows are the running search's so far
    bool partial_ = false;       // the search was stopped before its end
    std::int64_t resultDone_ = 0;
    std::int64_t resultTotal_ = 0;
    StrategyChoice strategy_;
    std::vector<brevold::AttributeGroup> groups_;
    std::vector<brevold::PathStep> shownPath_;
    bool sequentialRun_ = false; // the shown results are a path's
    int scoreQueries_ = 0;       // the objects a path's score is over; 0: the query set's

    QRadioButton* oneK_ = nullptr;
    QRadioButton* everyK_ = nullptr;
    QLabel* measure_ = nullptr;
    QLabel* scaling_ = nullptr;
    QLabel* rule_ = nullptr;
    QSpinBox* minAttrs_ = nullptr;
    QSpinBox* maxAttrs_ = nullptr;
    QSpinBox* top_ = nullptr;
    QSpinBox* fold_ = nullptr;
    QLabel* threads_ = nullptr;
    QLabel* takes_ = nullptr;
    QTableWidget* roles_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* start_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* rateText_ = nullptr;
    QLabel* resultsFor_ = nullptr;
    QTableView* table_ = nullptr;
    QScrollArea* chartScroll_ = nullptr;
    QChartView* chart_ = nullptr;
    QLabel* checks_ = nullptr;
    QTabWidget* views_ = nullptr;
    QTableWidget* path_ = nullptr;
    SizeChart* sizeChart_ = nullptr;
    QAction* strategyAction_ = nullptr;
    QAction* groupAction_ = nullptr;
    QAction* ungroupAction_ = nullptr;
    QPushButton* tick_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* save_ = nullptr;
    QTimer* calibration_ = nullptr;
};
