// The evaluation settings of the window's runs beyond K (a measure the combo box does not
// offer, scaling, rule, protocol, stratified dealing, repeats), the repeated runs, and the confusion matrix of the
// last fixed-K run in a window of its own.
#include "tform1.h"
#include "named.h"

#include "anchors.h"
#include "confusionwindow.h"
#include "crossval/repeatstats.h"
#include "datetimetext.h"
#include "dialogs.h"
#include "placetext.h"
#include "tbutton.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QSizeGrip>
#include <QSlider>
#include <QStatusBar>

#include <algorithm>

// Turns the choice made in the evaluation dialog into the settings the runs read, and wraps a run
// in repeats. chooseEvaluation keeps the applicable part of the choice in evaluation_ and deals
// the folds anew when stratification changed; evaluation() then packs those settings for a run.
// dealSplit changes split_ and splitSeed_ together, and runRepeats counts its seeds from
// splitSeed_, so repeatRefusal has to be asked before it. The matrix window takes its content from
// confusion_, through confusionChanged while it is open and through showConfusion when it is
// called up.
void TForm1::createEvaluationMenus()
{
    evaluationAction_ = named(PopupMenu1->addAction(QStringLiteral("&Ustawienia oceny…")), "UstawieniaOceny1");
    connect(evaluationAction_, &QAction::triggered, this, &TForm1::chooseEvaluation);
    confusionAction_ = named(PopupMenu2->addAction(QStringLiteral("&Macierz pomyłek…")), "MacierzPomylek1");
    confusionAction_->setEnabled(false); // until a fixed-K run
    connect(confusionAction_, &QAction::triggered, this, &TForm1::showConfusion);
}

void TForm1::evaluationDataLoaded(const brevold::LoadResult& r, std::uint32_t seed)
{
    // The load is not told of the stratify setting, so the stratified deal is made here, over the
    // split the load left.
    if (evaluation_.stratify)
        dealSplit(seed);
    classNames_.clear();
    // Classes count from 1 and names from 0, so class c takes names[c - 1]. With three classes and
    // the names "a" and "", the list becomes a, Klasa 2, Klasa 3.
    for (int c = 1; c <= r.stats.classes; ++c) {
        const auto& names = r.names.classes;
        classNames_ << (std::size_t(c) <= names.size() && !names[std::size_t(c - 1)].empty()
                            ? printableName(names[std::size_t(c - 1)])
                            : QStringLiteral("Klasa %1").arg(c));
    }
    confusion_ = brevold::ConfusionMatrix();
    confusionAction_->setEnabled(false);
}

void TForm1::chooseEvaluation()
{
    // runRepeats reads evaluation_ and deals the split between its runs, so a change in the middle
    // would mix two settings in one report.
    if (runDepth_ > 0)
        return;
    std::optional<EvaluationChoice> chosen = dialogs_.chooseEvaluation(this, evaluation_);
    if (chosen)
        chosen = chosen->applicable(); // nothing the runs would ignore, so no report claims it
    if (!chosen || *chosen == evaluation_)
        return;
    // Compared before evaluation_ is overwritten; after that the two would always be equal.
    const bool redeal = chosen->stratify != evaluation_.stratify;
    evaluation_ = *chosen;
    takeMeasureInForce();
    // A stratified deal differs from a plain one of the same seed: the data is dealt anew.
    if (redeal && objects_ > 0 && splitSeed_)
        dealSplit(*splitSeed_);
    showSplit(splitText_);
    if (redeal)
        subsetDataChanged(objects_ > 0);
    else
        subsetSettingsChanged();
}

QString TForm1::statusWithEvaluation(const QString& status) const
{
    const QString settings = evaluationText(evaluation_);
    return settings.isEmpty() ? status : status + QStringLiteral("; ocena: ") + settings;
}

void TForm1::showSettingsInForce(const QString& status)
{
    settingsStatus_ = status;
    QString tip = evaluationLines(evaluation_);
    if (!splitText_.isEmpty())
        tip = QStringLiteral("Podział: ") + splitText_ + QLatin1Char('\n') + tip;
    statusBar()->setToolTip(plainToolTip(tip));
    fitSettingsStatus();
}

void TForm1::fitSettingsStatus()
{
    // The text's room as the bar lays it out: from 6 pixels in on the left to 12 pixels in on
    // the right, or to the size grip.
    QStatusBar* bar = statusBar();
    int right = bar->width() - 12;
    if (const auto* grip = bar->findChild<QSizeGrip*>(); grip && grip->isVisible())
        right = std::min(right, grip->x());
    // The full text stays in settingsStatus_ and the bar gets a shortened copy, so a wider bar can
    // show more again. A bar 661 pixels wide with no visible grip has right = 649 and leaves 643
    // pixels for text.
    shownStatus_ = bar->fontMetrics().elidedText(settingsStatus_, Qt::ElideRight, std::max(right - 6, 0));
    bar->showMessage(shownStatus_);
}

void TForm1::logEvaluation(brevold::Report& report) const
{
    const QString settings = evaluationText(evaluation_);
    if (!settings.isEmpty())
        report.line("Ocena: " + settings.toStdString());
}

brevold::Evaluation TForm1::evaluation() const
{
    brevold::Evaluation e;
    e.measure = FDistance;
    e.rule = evaluation_.rule;
    e.scaling = evaluation_.scaling;
    e.protocol = evaluation_.protocol;
    e.objects = objects_;
    return e;
}

void TForm1::dealSplit(std::uint32_t seed)
{
    // A fresh generator for each deal: the same seed, data, fold count and stratify setting give
    // the same split, which lets runRepeats return to the first one.
    std::mt19937 rng(seed);
    split_ = evaluation_.stratify ? brevold::splitStratified(*workspace_, objects_, tbPodzial->value(), rng)
                                  : brevold::splitFolds(*workspace_, objects_, tbPodzial->value(), rng);
    splitSeed_ = seed;
}

std::optional<QString> TForm1::repeatRefusal() const
{
    if (evaluation_.repeat > 1 && !splitSeed_)
        return QStringLiteral("Powtórzenia losują podział od nowa, a podział wczytany z pliku jest jeden: "
                              "wylosuj podział (Wczytaj) albo ustaw jedno powtórzenie.");
    return std::nullopt;
}

void TForm1::runRepeats(brevold::Report& report, const std::function<void()>& runOnce,
                        const std::function<std::optional<brevold::MeanCurve>()>& curve)
{
    const int R = evaluation_.repeat;
    // A single run uses the split as it stands, so one read from a file, which has no seed, works
    // here.
    if (R <= 1) {
        runOnce();
        return;
    }
    const std::uint32_t first = *splitSeed_;
    std::vector<brevold::RepeatLine> lines;
    for (int i = 0; i < R; ++i) {
        // First seed 100 and three repeats give 100, 101 and 102; the unsigned sum wraps to 0 past
        // 4294967295.
        const std::uint32_t seed = first + std::uint32_t(i);
        dealSplit(seed);
        if (i > 0)
            report.line("");
        report.line("Powtórzenie " + std::to_string(i + 1) + " z " + std::to_string(R) + ", ziarno " +
                    std::to_string(seed) + ":");
        runOnce();
        lines.push_back({seed, FFoldResults.summary(FFoldResults.count()).mean, curve()});
        if (Button3->Tag > 1)
            break; // a sweep's Stop ends the repeats too
    }
    if (lines.size() > 1)
        brevold::printRepeatSummary(lines, cbLoguj->isChecked(), report);
    // Only the first line's curve is tested, yet each is dereferenced below: the callback must
    // give a curve for all repeats or for none.
    if (lines.size() > 1 && lines.front().curve) {
        std::vector<brevold::MeanCurve> curves;
        for (const brevold::RepeatLine& l : lines)
            curves.push_back(*l.curve);
        repeatBand_ = brevold::curveSpread(curves);
    }
    dealSplit(first); // the split the status bar names
}

void TForm1::confusionChanged()
{
    confusionAction_->setEnabled(confusion_.total() > 0);
    if (confusionWindow_ && confusionWindow_->isVisible() && confusion_.classes() > 0)
        updateConfusion();
}

void TForm1::updateConfusion()
{
    confusionWindow_->setMatrix(confusion_, classNames_, confusionSource_, localeNumberFormat(), confusionCounts_);
}

void TForm1::showConfusion()
{
    if (confusion_.classes() == 0)
        return;
    // Made on first use and owned by this window. It is placed only then, so later calls do not
    // move it.
    if (!confusionWindow_) {
        confusionWindow_ = new ConfusionWindow(this);
        placeBesideWindow(*confusionWindow_, *this);
    }
    updateConfusion();
    showInFront(*confusionWindow_);
}
