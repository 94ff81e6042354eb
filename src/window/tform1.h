#pragma once

#include "accuracychart.h"
#include "confusionwindow.h"
#include "evaluationsettings.h"
#include "classifier/distance.h"
#include "crossval/confusion.h"
#include "crossval/foldresults.h"
#include "crossval/repeatstats.h"
#include "crossval/runs.h"
#include "data/datafile.h"
#include "data/foldsplit.h"
#include "data/workspace.h"
#include "report/report.h"
#include "report/sweepcurves.h"
#include "search/searchplan.h"
#include "subsetsearchwindow.h"
#include "windowsearch.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <random>
#include <optional>
#include <string>
#include <vector>

class Anchors;
class Dialogs;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QSlider;
class QToolButton;
class TButton;
class TMemo;

// Brings the last line of `memo` into view.
void ScrollLogToEnd(TMemo* memo);

// The one window of the program. It owns the workspace, the fold results and the distance in
// force, and runs the cross-validations on its own thread, keeping itself alive by pumping
// events at chosen points. Every handler runs on the window's thread.
class TForm1 : public QMainWindow, public brevold::LineSink {
    Q_OBJECT
public:
    // `dialogs` answers message boxes and file dialogs; it must outlive the window. The
    // start-up sequence (FormCreate) runs here, before the window is shown.
    explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // Handlers and routines, under the names the rest of the program knows them by.
    void FormCreate();
    void tbWatkiChange();
    void SetThreadCount(int e);
    void eBazaWiedzyChange();
    void SpeedButton1Click();
    // Clears Key (sets it to 0) unless it is a control character or a digit.
    void eKKeyPress(QChar& Key);
    void UstawPriorytet(QAction* Sender);
    void Zapiszwpliku1Click(QAction* Sender);
    void Button1Click();
    void ResetSummary();
    void cbOdleglosciChange();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();

    // The attribute list's popup menu: tick every attribute, untick every one, or invert the ticks.
    enum class TickChange { All, None, Invert };
    void changeAttributeTicks(TickChange change);

    void LogLine(const std::string& s) override;
    void ShowProgressEstimate(int step, int done, int total, double start);

    int threadBits() const { return FThreadBits; }
    int threadCount() const { return FThreadCount; }
    brevold::Measure distance() const { return FDistance; }
    const brevold::Workspace& workspace() const { return *workspace_; }
    double startTime() const { return FStartTime; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // FDistance: the dialog's measure where one is chosen, else the combo box's.
    void takeMeasureInForce();
    class SweepObserver;
    class ConfusionObserver;
    class SearchView;

    void createFileGroup();
    void createAnalysisGroup();
    void createLogPanel();
    void createMenus();
    void wireEvents();
    void createTabOrder();
    // Puts the priority menu's check mark on the item of the priority in force, or on none.
    void showPriorityInForce();

    std::string attributeMask() const;
    brevold::RunSettings runSettings() const;
    void beginRun();
    void endRun();
    // The controls a run locks as it starts and unlocks as it ends, each list in its run's
    // own order, and the button that reads "Stop" meanwhile.
    struct RunControls {
        std::vector<QWidget*> locked;
        std::vector<QWidget*> unlocked;
        TButton* stopButton = nullptr;
        QString caption; // the stop button's caption afterwards
        bool hideLog = true; // the log waits behind the panel "Proszę czekać..."
        bool holdsSubsetSearch = true; // the search window waits, unless the run is its own
    };
    // The one rule of what a run (the window's own or the search window's) locks while it runs.
    void lockForRun(const RunControls& controls);
    void unlockAfterRun(const RunControls& controls);
    // A failure a run's body reports without throwing: a plain message or an error.
    struct RunFailure {
        QString text;
        bool plain = false;
    };
    // One run: clears the log, locks the controls, runs `body`, scrolls the log to its end,
    // unlocks the controls and shows the failure, if any (a thrown exception is an error).
    void runWith(const RunControls& controls, const std::function<std::optional<RunFailure>()>& body);
    void runSearch(TButton* button, brevold::KMode kind);

    // Beside the runs: the split kept in a file, the chart of a sweep's accuracies.
    void createResearchMenus();
    // The keys of the items the window adds to the popup menus.
    void createMenuShortcuts();
    void showRandomSplit(std::uint32_t seed);
    // The status bar names the split in force; `text` says which ("losowy, ziarno 7").
    void showSplit(const QString& text);
    // The last sweep's chart no longer shows the data and folds in force.
    void forgetSweep();
    void saveSplit();
    void loadSplit();
    void sweepFinished();
    void updateChart();
    void showChart();

    // The search over attribute subsets, in its own window.
    void createSubsetSearchMenu();
    SubsetSearchSource subsetSearchSource() const;
    void showSubsetSearch();
    // New data (or none: `loaded` false) or a new split: the window starts over, or closes.
    void subsetDataChanged(bool loaded);
    // The K box, measure, thread slider or the fold a run left changed.
    void subsetSettingsChanged();
    // The search window's run holds the window as the window's own runs do.
    void subsetSearchRunning(bool running);
    void tickAttributes(const std::string& mask);
    // How the runs evaluate: scaling, rule, protocol, stratified dealing and repeats.
    void createEvaluationMenus();
    // A load's share of the settings: a stratified deal when asked for, the class names, no matrix.
    void evaluationDataLoaded(const brevold::LoadResult& r, std::uint32_t seed);
    void chooseEvaluation();
    // The status bar's text with the settings that differ from the default.
    QString statusWithEvaluation(const QString& status) const;
    // The status bar's text of the split and settings in force, elided to the bar's width; its
    // tooltip holds them whole, a line each, and keeps them when a run's progress replaces the text.
    void showSettingsInForce(const QString& status);
    // Shows that text again elided to the bar's present width.
    void fitSettingsStatus();
    // A report's first line when the settings differ from the default.
    void logEvaluation(brevold::Report& report) const;
    brevold::Evaluation evaluation() const;
    // Deals the loaded data with `seed`, stratified when the settings say so.
    void dealSplit(std::uint32_t seed);
    std::optional<QString> repeatRefusal() const;
    // `runOnce` on every repeat's deal, then the summary; `curve` gives a sweep's mean curve.
    void runRepeats(brevold::Report& report, const std::function<void()>& runOnce,
                    const std::function<std::optional<brevold::MeanCurve>()>& curve);
    void showConfusion();
    // The open window shows the last fixed-K run's matrix, staying where it is.
    void updateConfusion();
    // After a fixed-K run: the menu item, and the open window shows the new matrix.
    void confusionChanged();

    // The load, asking which column is a CSV file's class when the last one cannot be.
    brevold::LoadResult loadData(const std::string& path, std::uint32_t seed);
    std::optional<std::string> askClassColumn(const std::string& path, const brevold::LoadResult& refused);

    // Button3's caption, also when a sweep gives it back.
    static inline const QString kSweepCaption = QStringLiteral("Analiza po wszystkich sąsiadach");
    // The status bar without data: as the window opens, and after a failed load.
    static inline const QString kNoDataStatus = QStringLiteral("Wczytaj bazę i wybierz analizę.");

    Dialogs& dialogs_;
    Anchors* anchors_ = nullptr;

    // The controls, named as the rest of the program knows them.
    QWidget* Client = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* eBazaWiedzy = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLabel* Label2 = nullptr;
    QSlider* tbPodzial = nullptr;
    TButton* Button1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label3 = nullptr;
    QListWidget* lAtrybuty = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* lObiektow = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* lAtrybutow = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* lKlas = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* lNajliczniejsza = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* lNajmniejsza = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* cbOdleglosci = nullptr;
    QLabel* Label9 = nullptr;
    QSlider* tbWatki = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* eK = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button3 = nullptr;
    TButton* Button4 = nullptr;
    TButton* Button5 = nullptr;
    QCheckBox* cbLoguj = nullptr;
    QLabel* Panel1 = nullptr;
    TMemo* Log = nullptr;
    QProgressBar* Pasek = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QActionGroup* priorityItems_ = nullptr; // PopupMenu1 holds more than the priorities
    QMenu* PopupMenu2 = nullptr;
    QMenu* attributeMenu_ = nullptr;

    std::unique_ptr<brevold::Workspace> workspace_;
    brevold::FoldResultList FFoldResults;
    brevold::Measure FDistance = brevold::Measure::Cartesian;
    std::mt19937 random_;
    QString FBaseCaption;
    int FThreadBits = 0;
    int FThreadCount = 1;
    double FStartTime = 0.0;
    brevold::WindowSearch search_;

    brevold::FoldSplit split_; // the split in force; empty without data
    int objects_ = 0;          // objects of the data loaded
    QString splitText_;        // the split in force as the status bar names it
    QString settingsStatus_;   // the status bar's text of the split and settings, whole
    QString shownStatus_;      // that text as last shown, elided
    brevold::SweepCurves curves_; // the last sweep's accuracies
    SweepSource sweepSource_;     // what the last sweep ran on
    QPointer<AccuracyChart> chart_;
    QAction* saveSplitAction_ = nullptr;
    QAction* loadSplitAction_ = nullptr;
    QAction* chartAction_ = nullptr;
    QPointer<SubsetSearchWindow> subsetSearch_;
    QAction* subsetSearchAction_ = nullptr;
    int assembledFold_ = 0; // the fold the last run left as the reference set, 0 for none
    EvaluationChoice evaluation_;
    std::optional<std::uint32_t> splitSeed_; // of a random deal; none for a split from a file
    std::vector<std::pair<int, brevold::RepeatSpread>> repeatBand_; // a repeated sweep's spread per K
    brevold::ConfusionMatrix confusion_; // the last fixed-K run's, summed over its steps
    QStringList classNames_;             // class c at c - 1
    QString confusionSource_;            // what that run ran on, for the window's title
    ConfusionCounts confusionCounts_;    // how that run came by its counts
    QAction* evaluationAction_ = nullptr;
    QAction* confusionAction_ = nullptr;
    QPointer<ConfusionWindow> confusionWindow_;
    // The class column chosen for a CSV file (a number from 1), kept for its reloads.
    QString classColumnFile_;
    std::string classColumn_;

    // A close asked for while a run pumps events waits for the run's handler to return.
    int runDepth_ = 0;
    bool closeRequested_ = false;
};
