// What the window offers researchers beside its runs: a split kept in a file and loaded back,
// and the chart of accuracy against K after a sweep. All of it lives in popup menus.
#include "tform1.h"
#include "named.h"

#include "accuracychart.h"
#include "anchors.h"
#include "data/files.h"
#include "data/splitfile.h"
#include "datetimetext.h"
#include "dialogs.h"
#include "placetext.h"
#include "polishplural.h"
#include "tmemo.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QStatusBar>

namespace {


// Adds the split and chart items to the popup menus and carries out what they start. Saving writes
// split_ as text. Loading first reads and checks a file, then puts it in place of the split in the
// workspace, in split_ and in the status, and drops the seed and the sweep's results, which
// belonged to the former split. The chart item follows curves_: sweepFinished enables it when
// there are folds to draw, and forgetSweep empties the curves and disables it.
const QString kSplitFilter = QStringLiteral("Pliki podziału (*.txt);;Wszystkie pliki (*)");

// A split file's fault in the window's words.
QString splitFaultText(const brevold::SplitError& e)
{
    using Fault = brevold::SplitError::Fault;
    // How many numbers there are depends on the fault: LineLength reads four, the other cases one.
    // Whoever throws the error must fill in that many.
    const std::vector<int>& n = e.numbers;
    switch (e.fault) {
    case Fault::FoldCount:
        return QStringLiteral("Plik podziału musi mieć od 2 do 6 wierszy foldów, a ma %1.").arg(n[0]);
    case Fault::TooManyFolds:
        return QStringLiteral("Plik podziału ma więcej niż %1 wierszy foldów.").arg(n[0]);
    case Fault::NotAnObject:
        return QStringLiteral("To nie jest numer obiektu od 1 do %1.").arg(n[0]);
    case Fault::LineLength:
        return QStringLiteral("Wiersz ma %1 obiektów, a każdy z %2 foldów po %3 obiektach ma ich %4.")
            .arg(polishCount(n[0], QStringLiteral("numer"), QStringLiteral("numery"), QStringLiteral("numerów")))
            .arg(n[1])
            .arg(n[2])
            .arg(n[3]);
    case Fault::RepeatedObject:
        return QStringLiteral("Obiekt %1 występuje dwa razy.").arg(n[0]);
    }
    // Reached only by a fault without a case above. The switch has no default, so a compiler can
    // warn when a new fault is left out.
    return QString::fromStdString(e.what());
}

} // namespace

void TForm1::createResearchMenus()
{
    named(PopupMenu1->addSeparator(), "N3");
    saveSplitAction_ = named(PopupMenu1->addAction(QStringLiteral("&Zapisz podział…")), "ZapiszPodzial1");
    loadSplitAction_ = named(PopupMenu1->addAction(QStringLiteral("Wczytaj po&dział…")), "WczytajPodzial1");
    named(PopupMenu2->addSeparator(), "N4");
    chartAction_ = named(PopupMenu2->addAction(QStringLiteral("Wykres &dokładności…")), "WykresDokladnosci1");
    chartAction_->setEnabled(false); // until a sweep has results
    connect(saveSplitAction_, &QAction::triggered, this, &TForm1::saveSplit);
    connect(loadSplitAction_, &QAction::triggered, this, &TForm1::loadSplit);
    connect(chartAction_, &QAction::triggered, this, &TForm1::showChart);
    createSubsetSearchMenu();
    createEvaluationMenus();
    // Comes last because its table copies the action pointers, among them evaluationAction_ and
    // confusionAction_, which createEvaluationMenus has just set.
    createMenuShortcuts();
}

void TForm1::createMenuShortcuts()
{
    // Keys of their own, clear of the log's (Ctrl+C, X, V, A, S) and of Ctrl+O for "...".
    const std::pair<QAction*, QKeySequence> keys[] = {
        {saveSplitAction_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {loadSplitAction_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {subsetSearchAction_, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {evaluationAction_, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {chartAction_, QKeySequence(Qt::CTRL | Qt::Key_D)},
        {confusionAction_, QKeySequence(Qt::CTRL | Qt::Key_M)},
    };
    // Held by the window as well as by their menus, they act wherever the window has the focus.
    for (const auto& [action, key] : keys) {
        // The shortcut of a disabled action does nothing, so Ctrl+D and Ctrl+M wait until there is
        // a chart or a matrix.
        action->setShortcut(key);
        addAction(action);
    }
}

void TForm1::showRandomSplit(std::uint32_t seed)
{
    // A stored seed marks a split that can be dealt again: chooseEvaluation and runRepeats start
    // from it.
    splitSeed_ = seed;
    showSplit(QStringLiteral("losowy, ziarno %1").arg(seed));
}

void TForm1::showSplit(const QString& text)
{
    // Kept bare, without the prefix and the settings, so chooseEvaluation can pass it back here to
    // refresh the status without doubling them.
    splitText_ = text;
    showSettingsInForce(statusWithEvaluation(QStringLiteral("Podział: ") + text));
}

void TForm1::forgetSweep()
{
    // updateChart hands over the curves and the band together, so they are cleared together.
    curves_.clear();
    repeatBand_.clear();
    chartAction_->setEnabled(false);
}

void TForm1::saveSplit()
{
    if (split_.empty()) {
        dialogs_.information(this, QStringLiteral("Nie ma podziału do zapisania: najpierw wczytaj dane."));
        return;
    }
    const auto chosen = dialogs_.saveFile(this, kSplitFilter, QStringLiteral("txt"), QString());
    if (!chosen)
        return;
    QString path = *chosen;
    // "podzial" becomes "podzial.txt", while "podzial.dat" stays as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    // A returned reason means the write failed; on success there is none and no message appears.
    if (const auto reason = brevold::writeFileReplacing(QFile::encodeName(path).toStdString(),
                                                        brevold::formatSplit(split_)))
        dialogs_.error(this, QStringLiteral("Nie można zapisać pliku %1:\n%2")
                                 .arg(printableName(QDir::toNativeSeparators(path)), QString::fromLocal8Bit(reason->c_str())));
}

void TForm1::loadSplit()
{
    if (split_.empty()) {
        dialogs_.information(this, QStringLiteral("Podział można wczytać dopiero do wczytanych danych."));
        return;
    }
    const auto chosen = dialogs_.openFile(this, kSplitFilter);
    if (!chosen)
        return;
    const QString path = *chosen;
    // Read into a local first, so a faulty or refused file leaves split_ and the workspace as they
    // were.
    brevold::FoldSplit split;
    try {
        split = brevold::readSplitFile(QFile::encodeName(path).toStdString(), objects_);
    } catch (const brevold::FileError& e) {
        dialogs_.error(this, QString::fromStdString(e.what()) + QLatin1Char('\n') + filePlaceText(path, 0, {}));
        return;
    } catch (const brevold::SplitError& e) {
        dialogs_.error(this, splitFaultText(e) + QLatin1Char('\n') + filePlaceText(path, e.line, e.token));
        return;
    }
    // The slider sets the fold count for later deals, so a file of 5 folds is refused while it
    // stands at 3.
    if (int(split.size()) != tbPodzial->value()) {
        dialogs_.error(this, QStringLiteral("Plik dzieli dane na %1, a suwak „Podział:” wskazuje %2.")
                                     .arg(polishCount(qsizetype(split.size()), QStringLiteral("fold"),
                                                      QStringLiteral("foldy"), QStringLiteral("foldów")))
                                     .arg(tbPodzial->value()) +
                                 QLatin1Char('\n') + filePlaceText(path, 0, {}));
        return;
    }
    // Applied before the move below, which empties the local split.
    brevold::applySplit(*workspace_, split);
    split_ = std::move(split);
    // No seed gives this split. Without one, repeatRefusal turns down more than one repeat, and
    // chooseEvaluation does not deal over the loaded split.
    splitSeed_.reset();
    forgetSweep();
    showSplit(QStringLiteral("z pliku %1").arg(printableName(QFileInfo(path).fileName())));
    subsetDataChanged(true);
}

void TForm1::sweepFinished()
{
    chartAction_->setEnabled(curves_.foldCount() > 0);
    // A chart that is hidden or not yet made needs nothing here, since showChart updates it before
    // showing it.
    if (chart_ && chart_->isVisible())
        updateChart();
}

void TForm1::updateChart()
{
    chart_->setCurves(curves_, sweepSource_, localeNumberFormat(), repeatBand_);
}

void TForm1::showChart()
{
    if (curves_.foldCount() == 0)
        return;
    // Made once and then reused, so the chart is placed beside the window only the first time.
    if (!chart_) {
        chart_ = new AccuracyChart(dialogs_, this);
        placeBesideWindow(*chart_, *this);
    }
    updateChart();
    showInFront(*chart_);
}
