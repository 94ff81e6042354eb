// The search window's count of subsets, its time estimate from the search's own calibration,
// and the limit and question before a search starts, as src/search/subsetlimit sets them for
// the batch tool too.
#include "subsetsearchwindow.h"

#include "dialogs.h"
#include "tablelabel.h"
#include "search/subsetlimit.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

double SubsetSearchWindow::estimatedSeconds(double count) const
{
    return rate_ > 0 ? count / rate_ : -1.0;
}

void SubsetSearchWindow::showCount()
{
    QString refusal;
    const auto p = plan(&refusal);
    if (!p) {
        start_->setEnabled(isRunning());
        count_->setText(refusal);
        return;
    }
    if (strategy_.sequential()) {
        // A path's length depends on its scores: nothing to count or estimate before it runs.
        start_->setEnabled(isRunning() || !held_);
        count_->setText(QStringLiteral("Strategia: %1 (jedna ścieżka kroków, bez szacunku czasu)")
                            .arg(labelOf(brevold::strategyRow(strategy_.strategy))));
        return;
    }
    const double count = brevold::subsetCountReal(int(source_.names.size()), p->subsets);
    const double seconds = estimatedSeconds(count);
    QString text = QStringLiteral("Podzbiorów: %1").arg(countText(count));
    switch (brevold::subsetVerdict(count, seconds)) {
    case brevold::SubsetVerdict::Refuse:
        // The batch tool's limit: neither program starts what the other refuses.
        text += QStringLiteral(", więcej niż %1 – ogranicz liczbę atrybutów albo wyklucz część z nich.")
                    .arg(QLocale().toString(qulonglong(brevold::kMaxSubsets)));
        start_->setEnabled(isRunning());
        count_->setText(text);
        return;
    case brevold::SubsetVerdict::Confirm:
    case brevold::SubsetVerdict::Start:
        break;
    }
    start_->setEnabled(isRunning() || !held_);
    if (seconds >= 0)
        text += QStringLiteral(", szacowany czas: ") + durationText(seconds);
    count_->setText(text);
}

QString SubsetSearchWindow::countText(double count) const
{
    if (count < 9007199254740992.0) // 2^53: every digit exact
        return QLocale().toString(qulonglong(count));
    return QStringLiteral("około ") + QLocale().toString(count, 'g', 2);
}

QString SubsetSearchWindow::durationText(double seconds) const
{
    // No line break inside a duration: a wrapped line keeps each number with its unit.
    return QString::fromStdString(source_.numbers.duration(seconds / 86400.0)).replace(QLatin1Char(' '), QChar(0x00A0));
}

void SubsetSearchWindow::calibrate()
{
    const auto p = plan();
    if (!p || isRunning() || held_ || !isVisible() || strategy_.sequential())
        return;
    const double count = brevold::subsetCountReal(int(source_.names.size()), p->subsets);
    if (brevold::subsetVerdict(count, -1) == brevold::SubsetVerdict::Refuse)
        return;
    try {
        rate_ = brevold::calibrateSearchRate(snapshot(fold_->value()), *p, 1 << source_.threadBits).perSecond;
    } catch (const std::exception&) {
        rate_ = 0; // the search itself will report it
    }
    showCount();
}

bool SubsetSearchWindow::agreedToStart(double count)
{
    // A rate of other settings, or none yet: the plan's own first.
    if (rate_ <= 0 || calibration_->isActive())
        calibrate();
    const double seconds = estimatedSeconds(count);
    switch (brevold::subsetVerdict(count, seconds)) {
    case brevold::SubsetVerdict::Start:
        return true;
    case brevold::SubsetVerdict::Refuse:
        dialogs_.information(this, QStringLiteral("Podzbiorów: %1, a przeszukać można najwyżej %2 (jak w brevold-batch). "
                                                  "Ogranicz liczbę atrybutów albo wyklucz część z nich.")
                                       .arg(countText(count), QLocale().toString(qulonglong(brevold::kMaxSubsets))));
        return false;
    case brevold::SubsetVerdict::Confirm:
        break;
    }
    return dialogs_.confirm(this, QStringLiteral("Podzbiorów: %1, szacowany czas: %2\nRozpocząć przeszukiwanie?")
                                      .arg(countText(count), durationText(seconds)));
}
