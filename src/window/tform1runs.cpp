// The window's runs: the fixed-K run, the K sweep and the subset search, each one skeleton
// with its own controls, and what they show of their progress.
#include "tform1.h"

#include "confusionwindow.h"
#include "datetimetext.h"
#include "dialogs.h"
#include "report/ktext.h"
#include "report/progress.h"
#include "search/searchengine.h"
#include "tablelabel.h"
#include "tbutton.h"
#include "tmemo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>

#include <exception>
#include <functional>

// The K sweep's view of the window: progress bar, status bar estimate, the "Loguj" box, the
// Stop request, and the message pump through which the request arrives.
class TForm1::SweepObserver : public brevold::RunObserver {
public:
    SweepObserver(TForm1& form, int folds) : form_(form), folds_(folds) {}

    void sweepStarted(double startTime) override
    {
        form_.FStartTime = startTime;
        form_.curves_.clear();
    }

    void accuracyOfK(int f, int K, double acc) override { form_.curves_.add(f, K, acc); }

    void foldStarted(int) override
    {
        form_.Pasek->setMaximum(form_.workspace_->FSmallestClass);
        form_.Pasek->setValue(0);
    }

    void beforeK(int f, int K) override
    {
        // The estimate spans the whole sweep, so its end time means something from fold 1 on;
        // the text is still rebuilt at even K only.
        const int perFold = form_.workspace_->FSmallestClass;
        if (K % 2 == 0)
            form_.ShowProgressEstimate(1, (f - 1) * perFold + K, folds_ * perFold, form_.FStartTime);
        form_.Pasek->setValue(K);
        QCoreApplication::processEvents();
    }

    bool logEachK() override { return form_.cbLoguj->isChecked(); }
    bool stopRequested() override { return form_.Button3->Tag > 1; }

private:
    TForm1& form_;
    int folds_;
};

// Counts every fixed-K step's predictions into one matrix, as the steps were evaluated.
class TForm1::ConfusionObserver : public brevold::RunObserver {
public:
    ConfusionObserver(const brevold::RunSettings& settings, brevold::ConfusionMatrix& sum)
        : settings_(settings), sum_(sum)
    {
    }
    void foldEvaluated(const brevold::Workspace& ws, int, int K, double) override
    {
        sum_ += brevold::confusionOfStep(ws, settings_.evaluation, K, settings_.mask);
    }

private:
    const brevold::RunSettings& settings_;
    brevold::ConfusionMatrix& sum_;
};

// The subset search's progress in the window: the progress bar and the status bar estimate.
class TForm1::SearchView : public brevold::SearchView {
public:
    explicit SearchView(TForm1& form) : form_(form) {}
    void showProgress(int done) override { form_.Pasek->setValue(done); }
    void showEstimate(int step, int done, int total) override
    {
        form_.ShowProgressEstimate(step, done, total, form_.FStartTime);
    }

private:
    TForm1& form_;
};

void TForm1::ShowProgressEstimate(int step, int done, int total, double start)
{
    const auto e = brevold::estimateProgress(step, done, total, start, brevold::nowDateTime());
    if (!e)
        return;
    statusBar()->showMessage(QString::fromStdString(
        brevold::progressText(*e, dateTimeToText(e->end).toStdString(), localeNumberFormat())));
}

std::string TForm1::attributeMask() const
{
    std::string mask;
    mask.reserve(std::size_t(lAtrybuty->count()));
    for (int i = 0; i < lAtrybuty->count(); ++i)
        mask += lAtrybuty->item(i)->checkState() == Qt::Checked ? '1' : '0';
    return mask;
}

brevold::RunSettings TForm1::runSettings() const
{
    brevold::RunSettings s;
    s.folds = tbPodzial->value();
    s.mask = attributeMask();
    s.evaluation = evaluation();
    return s;
}

void TForm1::beginRun()
{
    ++runDepth_;
}

void TForm1::endRun()
{
    if (--runDepth_ == 0 && closeRequested_) {
        closeRequested_ = false;
        // Closed from the event loop, once nothing of the run is left on the stack.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TForm1::lockForRun(const RunControls& controls)
{
    for (QWidget* w : controls.locked)
        w->setEnabled(false);
    // The split must not change under a run.
    saveSplitAction_->setEnabled(false);
    loadSplitAction_->setEnabled(false);
    subsetSearchAction_->setEnabled(false);
    if (subsetSearch_ && controls.holdsSubsetSearch)
        subsetSearch_->setHeld(true);
    if (controls.stopButton) {
        controls.stopButton->setText(QStringLiteral("Stop"));
        controls.stopButton->Tag = 1;
    }
}

void TForm1::unlockAfterRun(const RunControls& controls)
{
    for (QWidget* w : controls.unlocked)
        w->setEnabled(true);
    saveSplitAction_->setEnabled(true);
    loadSplitAction_->setEnabled(true);
    subsetSearchAction_->setEnabled(objects_ > 0 && runDepth_ == 1);
    if (subsetSearch_ && controls.holdsSubsetSearch)
        subsetSearch_->setHeld(false);
    if (controls.stopButton) {
        controls.stopButton->setText(controls.caption);
        controls.stopButton->Tag = 0;
    }
}

void TForm1::runWith(const RunControls& controls, const std::function<std::optional<RunFailure>()>& body)
{
    Log->clearLines();
    if (controls.hideLog)
        Log->hide();
    Panel1->repaint();
    lockForRun(controls);
    beginRun();

    std::optional<RunFailure> failure;
    try {
        failure = body();
    } catch (const std::exception& e) {
        failure = RunFailure{QString::fromStdString(e.what()), false};
    }

    ScrollLogToEnd(Log);
    unlockAfterRun(controls);
    Log->show();
    if (failure && failure->plain)
        dialogs_.information(this, failure->text);
    else if (failure)
        dialogs_.error(this, failure->text);
    endRun();
}

void TForm1::Button2Click()
{
    const int K = brevold::normaliseK(eK->text().toStdString(), workspace_->FSmallestClass);
    eK->setText(QString::number(K));
    if (const auto refusal = repeatRefusal()) {
        dialogs_.information(this, *refusal);
        return;
    }

    RunControls controls;
    controls.locked = {cbOdleglosci, eK, lAtrybuty, Button5, Button4, Button3, Button2, Button1, SpeedButton1, tbWatki,
                       tbPodzial};
    controls.unlocked = {lAtrybuty, Button5, Button4, Button3, Button2, Button1, SpeedButton1, cbOdleglosci, eK,
                         tbPodzial, tbWatki};
    runWith(controls, [&]() -> std::optional<RunFailure> {
        Pasek->setMaximum(1);
        Pasek->setValue(0);
        QCoreApplication::processEvents();
        brevold::Report report(*this, localeNumberFormat());
        logEvaluation(report);
        const brevold::RunSettings settings = runSettings();
        confusion_ = brevold::ConfusionMatrix(workspace_->FClassCount);
        ConfusionObserver observer(settings, confusion_);
        runRepeats(
            report, [&] { brevold::runFixedK(*workspace_, FFoldResults, settings, K, report, observer); },
            [] { return std::nullopt; });
        confusionSource_ = QStringLiteral("%1, K=%2, %3").arg(QFileInfo(eBazaWiedzy->text()).fileName()).arg(K).arg(
            labelOf(brevold::measureRow(FDistance)));
        int dealt = 0;
        for (const std::vector<int>& fold : split_)
            dealt += int(fold.size());
        confusionCounts_ = ConfusionCounts{evaluation_.protocol, settings.folds, evaluation_.repeat, dealt, objects_};
        Pasek->setValue(1);
        return std::nullopt;
    });
    assembledFold_ = tbPodzial->value(); // a run leaves its last fold as the reference set
    subsetSettingsChanged();
    confusionChanged();
}

void TForm1::Button3Click()
{
    if (Button3->Tag == 1) {
        // Re-entered through the running sweep's message pump: the sweep acts on it after this K.
        Button3->setEnabled(false);
        Button3->Tag = 2;
        return;
    }
    if (const auto refusal = repeatRefusal()) {
        dialogs_.information(this, *refusal);
        return;
    }

    RunControls controls;
    controls.locked = {eK, lAtrybuty, cbOdleglosci, Button5, Button4, Button2, Button1, SpeedButton1, tbWatki, tbPodzial};
    controls.unlocked = {lAtrybuty,    Button3,      Button4, Button5, Button2, Button1,
                         SpeedButton1, cbOdleglosci, eK,      tbWatki, tbPodzial};
    controls.stopButton = Button3;
    controls.caption = kSweepCaption;
    // The chart names what the sweep ran on, whatever the window holds by the time it is drawn.
    sweepSource_ = SweepSource{eBazaWiedzy->text(), labelOf(brevold::measureRow(FDistance)), splitText_};
    EvaluationChoice beyondMeasure = evaluation_; // the title names the measure already
    beyondMeasure.measure.reset();
    if (const QString settings = evaluationText(beyondMeasure); !settings.isEmpty())
        sweepSource_.measure += QStringLiteral(", ") + settings;
    if (evaluation_.repeat > 1) // the fold lines are the last repeat's
        sweepSource_.split = QStringLiteral("losowy, ziarna %1–%2, foldy ostatniego")
                                 .arg(*splitSeed_)
                                 .arg(*splitSeed_ + std::uint32_t(evaluation_.repeat - 1));
    runWith(controls, [&]() -> std::optional<RunFailure> {
        const brevold::RunSettings settings = runSettings();
        SweepObserver observer(*this, settings.folds);
        brevold::Report report(*this, localeNumberFormat());
        logEvaluation(report);
        repeatBand_.clear();
        runRepeats(
            report, [&] { brevold::runKSweep(*workspace_, FFoldResults, settings, report, observer); },
            [this] {
                brevold::MeanCurve curve;
                for (int K = 1; K <= curves_.commonK(); ++K)
                    curve.emplace_back(K, curves_.mean(K));
                return std::optional<brevold::MeanCurve>(curve);
            });
        return std::nullopt;
    });
    assembledFold_ = tbPodzial->value();
    subsetSettingsChanged();
    sweepFinished();
}

void TForm1::Button4Click() { runSearch(Button4, brevold::KMode::FixedK); }

void TForm1::Button5Click() { runSearch(Button5, brevold::KMode::EveryK); }

void TForm1::runSearch(TButton* button, brevold::KMode kind)
{
    using brevold::WindowSearchResult;
    const bool fixedK = kind == brevold::KMode::FixedK;
    int K = 1;
    if (fixedK) {
        // On every click, the Stop click included.
        K = brevold::normaliseK(eK->text().toStdString(), workspace_->FSmallestClass);
        eK->setText(QString::number(K));
    }
    if (button->Tag == 1) {
        // Re-entered through the running search's event loop; the search ends once every
        // worker has finished its current mask (or K).
        search_.stop();
        button->setEnabled(false);
        button->Tag = 2;
        return;
    }
    if (const std::string refusal = brevold::SearchEngine::rangeRefusal(*workspace_); !refusal.empty()) {
        dialogs_.information(this, QString::fromStdString(refusal));
        return;
    }

    RunControls controls;
    controls.hideLog = false; // the search's lines appear as the workers hand them over
    controls.locked = {eK, lAtrybuty, cbOdleglosci, fixedK ? Button5 : Button4, Button3, Button2, Button1,
                       SpeedButton1, tbWatki, tbPodzial};
    controls.unlocked = {lAtrybuty,    Button3,      Button4, Button5, Button2, Button1,
                         SpeedButton1, cbOdleglosci, eK,      tbWatki, tbPodzial};
    controls.stopButton = button;
    controls.caption = QStringLiteral("Kombinacje");
    runWith(controls, [&]() -> std::optional<RunFailure> {
        FStartTime = brevold::nowDateTime();
        Pasek->setMaximum(int((std::int64_t(1) << workspace_->FAttrCount) - 1));
        Pasek->setValue(0);
        brevold::SearchPlan plan;
        plan.kMode = kind;
        plan.K = K;
        plan.slotBits = FThreadBits;
        plan.measure = FDistance;
        brevold::Report report(*this, localeNumberFormat());
        SearchView view(*this);
        // "Loguj" as the search starts: nothing changes it for the running workers.
        const WindowSearchResult result = search_.run(*workspace_, plan, cbLoguj->isChecked(), FStartTime, report, view);
        switch (result.outcome) {
        case WindowSearchResult::Outcome::Finished:
            statusBar()->showMessage(QStringLiteral("Total accuracy=") + QString::fromStdString(report.acc(result.acc)));
            return std::nullopt;
        case WindowSearchResult::Outcome::Limit:
            return RunFailure{QString::fromStdString(result.message), true};
        case WindowSearchResult::Outcome::Error:
            break;
        }
        return RunFailure{QString::fromStdString(result.message), false};
    });
}
