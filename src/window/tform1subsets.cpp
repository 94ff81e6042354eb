// The search over attribute subsets in a window of its own, opened from the window's popup menu.
#include "tform1.h"
#include "anchors.h"
#include "named.h"

#include "crossval/runs.h"
#include "report/ktext.h"
#include "datetimetext.h"
#include "subsetsearchwindow.h"
#include "tbutton.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QToolButton>

void TForm1::createSubsetSearchMenu()
{
    subsetSearchAction_ =
        named(PopupMenu1->addAction(QStringLiteral("&Przeszukiwanie podzbiorów atrybutów…")), "PrzeszukiwaniePodzbiorow1");
    subsetSearchAction_->setEnabled(false); // until data is loaded
    connect(subsetSearchAction_, &QAction::triggered, this, &TForm1::showSubsetSearch);
    // The open window follows the K box, the measure and the thread slider.
    connect(eK, &QLineEdit::textChanged, this, [this] { subsetSettingsChanged(); });
}

// Gathers the window's current settings afresh on each call. The ws field is a plain pointer:
// workspace_ keeps ownership, so the source is good only as long as that workspace stays in place.
SubsetSearchSource TForm1::subsetSearchSource() const
{
    SubsetSearchSource s;
    s.ws = workspace_.get();
    s.folds = tbPodzial->value();
    s.assembledFold = assembledFold_;
    for (int i = 0; i < lAtrybuty->count(); ++i)
        s.names << lAtrybuty->item(i)->text();
    // The box is read but not rewritten, unlike in the run buttons' handlers: this also runs from
    // the box's textChanged, where setting the text would change it while it is being typed.
    s.K = brevold::normaliseK(eK->text().toStdString(), workspace_->FSmallestClass);
    s.measure = FDistance;
    s.scaling = evaluation_.scaling;
    s.rule = evaluation_.rule;
    s.threadBits = FThreadBits;
    s.evaluation = evaluation();
    s.dataName = QFileInfo(eBazaWiedzy->text()).fileName();
    s.numbers = localeNumberFormat();
    return s;
}

void TForm1::showSubsetSearch()
{
    if (objects_ == 0 || runDepth_ > 0)
        return;
    if (!subsetSearch_) {
        subsetSearch_ = new SubsetSearchWindow(dialogs_, this);
        connect(subsetSearch_, &SubsetSearchWindow::runningChanged, this, &TForm1::subsetSearchRunning);
        subsetSearch_->onTickAttributes = [this](const std::string& mask) { tickAttributes(mask); };
        // The settings cannot change under a running search.
        connect(subsetSearch_, &SubsetSearchWindow::runningChanged, evaluationAction_, &QAction::setDisabled);
    }
    if (!subsetSearch_->isRunning())
        subsetSearch_->setSource(subsetSearchSource());
    showInFront(*subsetSearch_);
}

void TForm1::subsetDataChanged(bool loaded)
{
    // Folds count from 1, so 0 names none of them. The fixed-K run and the sweep set this to the
    // fold count when they end.
    assembledFold_ = 0;
    subsetSearchAction_->setEnabled(loaded && runDepth_ == 0);
    if (subsetSearch_ && !subsetSearch_->isRunning()) {
        if (loaded)
            subsetSearch_->setSource(subsetSearchSource());
        else
            subsetSearch_->close();
    }
}

void TForm1::subsetSettingsChanged()
{
    // A hidden window is skipped because showSubsetSearch gives it a whole new source before
    // showing it again.
    if (subsetSearch_ && subsetSearch_->isVisible() && !subsetSearch_->isRunning() && objects_ > 0)
        subsetSearch_->updateSettings(subsetSearchSource());
}

void TForm1::subsetSearchRunning(bool running)
{
    // Nothing may change the data, split, K or measure under the search.
    RunControls controls;
    controls.locked = {eK, lAtrybuty, cbOdleglosci, Button5, Button4, Button3, Button2, Button1, SpeedButton1, tbWatki,
                       tbPodzial};
    controls.unlocked = controls.locked;
    // The window that runs the search is not held by its own run.
    controls.holdsSubsetSearch = false;
    if (running) {
        lockForRun(controls);
        beginRun();
    } else {
        // Unlocking comes before endRun: unlockAfterRun enables the menu action only while
        // runDepth_ is 1, that is for the outermost run. Were the depth already down to 0, the
        // action would stay disabled after the search.
        unlockAfterRun(controls);
        endRun();
    }
}

void TForm1::tickAttributes(const std::string& mask)
{
    if (!lAtrybuty->isEnabled())
        return;
    // The inverse of attributeMask. With four attributes, "101" ticks the first and third, clears
    // the second and leaves the fourth as it was.
    for (int i = 0; i < lAtrybuty->count() && std::size_t(i) < mask.size(); ++i)
        lAtrybuty->item(i)->setCheckState(mask[std::size_t(i)] == '1' ? Qt::Checked : Qt::Unchecked);
}
