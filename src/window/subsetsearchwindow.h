#pragma once

#include "classifier/distance.h"
#include "classifier/rules.h"
#include "crossval/scaling.h"
#include "data/workspace.h"
#include "report/report.h"
#include "search/ranking.h"
#include "search/searchengine.h"

#include <QStringList>
#include <QWidget>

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
class QSpinBox;
class QTableWidget;
class QTimer;

namespace brevold {
class SubsetSearchRun;
}

// What the main window hands the search window as it opens it.
struct SubsetSearchSource {
    brevold::Workspace* ws = nullptr; // its folds as the split in force deals them
    int folds = 2;
    int assembledFold = 0; // the fold the last run left as the reference set, 0 before any run
    QStringList names;     // the attributes' names, in order
    int K = 1;             // the K box's K
    brevold::Measure measure = brevold::Measure::Cartesian;
    brevold::Scaling scaling = brevold::Scaling::None; // the runs' scaling, each step by its reference set
    brevold::Rule rule = brevold::Rule::Sum;            // the runs' rule
    int threadBits = 0; // the thread slider's: 2^threadBits threads and slots
    QString dataName;   // for the title
    brevold::NumberFormat numbers;
};

// One ranked subset as the window shows it.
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
    // The same data with another K, measure, thread count or last run's fold: the attribute
    // roles and the results stay.
    void updateSettings(const SubsetSearchSource& source);
    bool isRunning() const { return static_cast<bool>(run_); }
    // While the main window runs, the workspace is its: no calibration, no start.
    void setHeld(bool held);

    // The main window locks its run controls while `running`, and ticks the attributes of a mask.
    std::function<void(bool running)> onRunning;
    std::function<void(const std::string& mask)> onTickAttributes;

    // The plan the settings describe, or the reason they describe none.
    std::optional<brevold::SearchPlan> plan(QString* refusal = nullptr) const;
    const std::vector<SubsetRow>& rows() const { return rows_; }
    // The table as "Kopiuj tabelę" copies it (tab-separated, a header line first) and as
    // "Zapisz CSV…" writes it.
    QString tableText() const;
    QString csvText() const;

    // The buttons' work.
    void startOrStop();
    void tickSelected();
    void copyTable();
    void saveCsv();
    // Stops a running search and waits for its threads.
    void stopAndWait();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createSettings();
    void createResults();
    // The count and estimate anew, and a calibration once the settings rest.
    void settingsChanged();
    void showSettings();
    void showCount();
    void calibrate();
    // The sets of the main window's last run back in the workspace.
    void restoreAssembly();
    // Fold f as the reference set, scaled as the main window's runs scale it.
    void assembleFold(int f);
    void begin();
    void poll();
    void finish();
    void showResults(const std::vector<brevold::RankedMask>& top, const std::vector<brevold::RankedMask>& perSize);
    // The rows of a ranked list, with its ranking chart; no pick, no checks.
    void showRanked(const std::vector<brevold::RankedMask>& top);
    void fillTable();
    void fillChart();
    // The best and the parsimonious pick with every fold in turn as the reference set.
    void showChecks(const std::optional<brevold::RankedMask>& best, const std::optional<brevold::RankedMask>& pick);
    QString attributeNames(const std::string& mask) const;
    QString accText(double acc) const;

    Dialogs& dialogs_;
    SubsetSearchSource source_;
    std::unique_ptr<brevold::SubsetSearchRun> run_;
    double runStart_ = 0.0; // seconds on the steady clock
    double rate_ = 0.0;     // subsets per second from the last calibration, 0 before one
    bool held_ = false;
    int polls_ = 0; // of the running search, by the timer
    std::vector<SubsetRow> rows_;
    std::vector<brevold::AttributeCount> ranking_;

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
    QTableWidget* roles_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* start_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* rateText_ = nullptr;
    QTableWidget* table_ = nullptr;
    QChartView* chart_ = nullptr;
    QLabel* checks_ = nullptr;
    QPushButton* tick_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* save_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* calibration_ = nullptr;
};
