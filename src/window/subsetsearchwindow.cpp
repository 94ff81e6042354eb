// The search window: settings, the count and estimate, and the run on the engine's threads.
// Its results (the table, the ranking chart, the checks) are in subsetsearchresults.cpp.
#include "subsetsearchwindow.h"
#include "named.h"

#include "crossval/assembly.h"
#include "crossval/scaling.h"
#include "tablelabel.h"
#include "dialogs.h"
#include "placetext.h"
#include "search/searchengine.h"
#include "search/subsetlimit.h"
#include "searchrunner.h"
#include "tbutton.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <system_error>

namespace {

double steadySeconds()
{
    // A steady clock never jumps when the system time is changed, so differences between two
    // readings are usable as elapsed time.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The roles an attribute can take, in the order of each row's combo box.
enum Role { Free = 0, Required = 1, Excluded = 2 };

// What the folds hold: the data and its deal. Results searched on other folds are cleared.
std::uint64_t foldsChecksum(const brevold::Workspace& ws, int folds)
{
    // Each byte is xored in and then multiplied, so the sum depends on the order of the values as
    // well as on the values: the same rows dealt to other folds give another sum.
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    const auto add = [&h](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    // The dimensions go in before the data, so the same values cut into rows or folds of another
    // shape are told apart.
    add(&ws.FAttrCount, sizeof ws.FAttrCount);
    add(&ws.FFoldSize, sizeof ws.FFoldSize);
    for (int f = 1; f <= folds; ++f)
        for (int p = 1; p <= ws.FFoldSize; ++p) {
            // Folds and places in them count from 1. A row is hashed as one block of FAttrCount
            // doubles, by its bytes and not by numeric comparison.
            add(ws.FFoldData.row(p, f), sizeof(double) * std::size_t(ws.FAttrCount));
            // Copied to a fixed 32-bit integer first, so each label adds exactly four bytes
            // whatever type the table gives back.
            const std::int32_t label = ws.FFoldLabels(p, f);
            add(&label, sizeof label);
        }
    return h;
}

} // namespace

// The two create calls must come before the findChild lines, which pick up the finished panels by
// object name. The runner is made last, so nothing before it may reach isRunning(), which uses it.
SubsetSearchWindow::SubsetSearchWindow(Dialogs& dialogs, QWidget* parent) : QWidget(parent, Qt::Window), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("SubsetSearchWindow"));
    setWindowTitle(QStringLiteral("Przeszukiwanie podzbiorów atrybutów"));
    auto* layout = new QHBoxLayout(this);
    createSettings();
    createResults();
    layout->addWidget(findChild<QGroupBox*>(QStringLiteral("settings")));
    layout->addWidget(findChild<QWidget*>(QStringLiteral("results")), 1);
    createSequential();
    runner_ = new brevold::SearchRunner(this);
    // The tick sets the pace of poll(): its counters refresh every 25 ms, and its every tenth
    // call, 250 ms apart, redraws the heavier lists.
    runner_->setInterval(std::chrono::milliseconds(25));
    connect(runner_, &brevold::SearchRunner::ticked, this, &SubsetSearchWindow::poll);
    connect(runner_, &brevold::SearchRunner::finished, this, &SubsetSearchWindow::finish);
    // The estimate follows the settings once they have rested a moment.
    calibration_ = new QTimer(this);
    // Starting a single-shot timer that is already pending restarts it, so a burst of changes
    // leads to one calibrate(), 400 ms after the last of them.
    calibration_->setSingleShot(true);
    calibration_->setInterval(400);
    connect(calibration_, &QTimer::timeout, this, &SubsetSearchWindow::calibrate);
    resize(1040, 680);
}

SubsetSearchWindow::~SubsetSearchWindow()
{
    // The runner is a child object, deleted only after this class's own members are gone. Its
    // threads read the workspace in snapshot_, so they must have ended before the members are
    // destroyed.
    stopAndWait();
}

void SubsetSearchWindow::createSettings()
{
    auto* box = named(new QGroupBox(QStringLiteral("Ustawienia"), this), "settings");
    auto* form = new QFormLayout;
    oneK_ = named(new QRadioButton(box), "oneK");
    everyK_ = named(new QRadioButton(QStringLiteral("każde K"), box), "everyK");
    oneK_->setChecked(true);
    auto* kRow = new QHBoxLayout;
    kRow->addWidget(oneK_);
    kRow->addWidget(everyK_);
    form->addRow(QStringLiteral("K:"), kRow);
    measure_ = named(new QLabel(box), "measure");
    form->addRow(QStringLiteral("Odległość:"), measure_);
    scaling_ = named(new QLabel(box), "scaling");
    form->addRow(QStringLiteral("Skalowanie:"), scaling_);
    rule_ = named(new QLabel(box), "rule");
    form->addRow(QStringLiteral("Reguła:"), rule_);
    minAttrs_ = named(new QSpinBox(box), "minAttrs");
    maxAttrs_ = named(new QSpinBox(box), "maxAttrs");
    // The empty subset is searched only when asked for, as the batch tool's --min-attrs 0.
    minAttrs_->setValue(1);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("od"), box));
    sizeRow->addWidget(minAttrs_);
    sizeRow->addWidget(new QLabel(QStringLiteral("do"), box));
    sizeRow->addWidget(maxAttrs_);
    form->addRow(QStringLiteral("Liczba atrybutów:"), sizeRow);
    top_ = named(new QSpinBox(box), "top");
    top_->setRange(1, brevold::kMaxTop);
    top_->setValue(20);
    form->addRow(QStringLiteral("Najlepszych podzbiorów:"), top_);
    fold_ = named(new QSpinBox(box), "fold");
    fold_->setPrefix(QStringLiteral("fold "));
    form->addRow(QStringLiteral("Zbiór odniesienia:"), fold_);
    threads_ = named(new QLabel(box), "threads");
    form->addRow(QStringLiteral("Liczba wątków:"), threads_);
    takes_ = named(new QLabel(QStringLiteral("Z okna głównego: K, odległość, skalowanie i reguła. Każdy podzbiór "
                                             "jest oceniany na jednym zbiorze odniesienia: protokół, warstwowanie "
                                             "i powtórzenia z „Ustawień oceny…” nie mają tu zastosowania."),
                           box),
                   "takes");
    takes_->setWordWrap(true);

    roles_ = named(new QTableWidget(0, 2, box), "roles");
    roles_->setHorizontalHeaderLabels({QStringLiteral("Atrybut"), QStringLiteral("Rola")});
    roles_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    roles_->verticalHeader()->hide();
    roles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    roles_->setSelectionBehavior(QAbstractItemView::SelectRows);
    roles_->setTabKeyNavigation(false); // Tab leaves the table, Ctrl+Tab moves within it
    // The height is taken from a throwaway combo box, so that the role boxes set into the rows fit
    // under the current style and font.
    roles_->verticalHeader()->setDefaultSectionSize(QComboBox().sizeHint().height() + 2);
    count_ = named(new QLabel(box), "count");
    count_->setWordWrap(true);
    start_ = named(new TButton(QStringLiteral("Szukaj"), box), "start");
    start_->setDefault(true);
    bar_ = named(new QProgressBar(box), "progress");
    // The bar counts in thousandths, the unit poll() and finish() compute. A fixed scale also
    // keeps 64-bit subset counts out of the bar's int range.
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    rateText_ = named(new QLabel(box), "rate");
    rateText_->setWordWrap(true); // its durations hold together (durationText)

    auto* v = new QVBoxLayout(box);
    v->addLayout(form);
    v->addWidget(takes_);
    v->addWidget(roles_, 1);
    v->addWidget(count_);
    v->addWidget(start_);
    v->addWidget(bar_);
    v->addWidget(rateText_);
    box->setFixedWidth(330);

    // Connected only now, after the initial values are set: settingsChanged() asks the runner
    // whether it is running, and the constructor has not made the runner yet. The number of best
    // subsets is not connected here; plan() reads it when needed.
    for (QSpinBox* s : {minAttrs_, maxAttrs_, fold_})
        connect(s, &QSpinBox::valueChanged, this, &SubsetSearchWindow::settingsChanged);
    for (QRadioButton* r : {oneK_, everyK_})
        connect(r, &QRadioButton::toggled, this, &SubsetSearchWindow::settingsChanged);
    connect(start_, &QPushButton::clicked, this, &SubsetSearchWindow::startOrStop);
}

// Takes over new data and rebuilds what depends on its attributes. During a run the call does
// nothing, so the settings on show stay those being searched. Signals are blocked while the boxes
// change, and a single settingsChanged() at the end brings the count, the results' state and the
// estimate up to date.
void SubsetSearchWindow::setSource(const SubsetSearchSource& source)
{
    if (isRunning())
        return;
    // A new deal of the same file keeps what the user chose for it.
    const bool sameFile = source.dataName == source_.dataName && !source_.names.isEmpty();
    // Roles and range must be read before source_ is replaced and the boxes get new limits:
    // rolesByName() pairs the table's rows with the old names, and setRange() would clamp the old
    // values.
    const QHash<QString, int> kept = sameFile ? rolesByName() : QHash<QString, int>();
    const int keptMin = minAttrs_->value(), keptMax = maxAttrs_->value();
    const bool keepRange = sameFile && source.names.size() == source_.names.size();
    source_ = source;
    const int n = int(source.names.size());
    setWindowTitle(QStringLiteral("Przeszukiwanie podzbiorów atrybutów – ") + source.dataName);
    showSettings();
    for (QSpinBox* s : {minAttrs_, maxAttrs_}) {
        const QSignalBlocker block(s);
        s->setRange(0, n);
    }
    {
        const QSignalBlocker block(fold_);
        fold_->setRange(1, source.folds);
        // With no fold assembled in the source, given as 0 or less, the first fold becomes the
        // reference set.
        fold_->setValue(source.assembledFold > 0 ? source.assembledFold : 1);
    }
    {
        const QSignalBlocker blockMin(minAttrs_), blockMax(maxAttrs_);
        if (keepRange) {
            minAttrs_->setValue(keptMin);
            maxAttrs_->setValue(keptMax);
        } else {
            // Past 31 attributes only a narrower range can be searched: offer one.
            minAttrs_->setValue(std::min(minAttrs_->value(), n));
            maxAttrs_->setValue(n > brevold::SearchEngine::kMaxSearchAttrs ? std::min(3, n) : n);
        }
    }
    // Groups outlive only a new deal of the same file with as many attributes, the same condition
    // under which the range is kept.
    if (!keepRange)
        groups_.clear();
    fillRoles(source.names, kept);
    showGroups();
    // Results stay when the folds hash to the sum stored by begin(), so setting the same deal
    // again loses nothing. The null test comes first because the checksum reads the workspace.
    if (!source.ws || foldsChecksum(*source.ws, source.folds) != resultDeal_)
        clearResults();
    rate_ = 0;
    settingsChanged();
}

void SubsetSearchWindow::fillRoles(const QStringList& names, const QHash<QString, int>& kept)
{
    // Going through zero rows drops the old items and combo boxes, so each row starts with a new
    // box and one connection.
    roles_->setRowCount(0);
    roles_->setRowCount(int(names.size()));
    for (int a = 0; a < int(names.size()); ++a) {
        auto* name = new QTableWidgetItem(names[a]);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable); // rows selected for "Grupuj"
        name->setToolTip(plainToolTip(names[a])); // the whole of a name the column elides
        roles_->setItem(a, 0, name);
        auto* role = new QComboBox(roles_);
        role->setObjectName(QStringLiteral("role%1").arg(a + 1));
        role->addItems({QStringLiteral("dowolny"), QStringLiteral("wymagany"), QStringLiteral("wykluczony")});
        // The role is set before the signal is connected, so filling the table does not call
        // settingsChanged() once per row. A name without a kept role gets Free.
        role->setCurrentIndex(kept.value(names[a], Free));
        connect(role, &QComboBox::currentIndexChanged, this, &SubsetSearchWindow::settingsChanged);
        roles_->setCellWidget(a, 1, role);
    }
}

// Only roles other than Free are stored, as fillRoles() falls back to Free for a missing name.
// Keying by name lets a role follow its attribute when the columns come in another order.
QHash<QString, int> SubsetSearchWindow::rolesByName() const
{
    QHash<QString, int> roles;
    for (int a = 0; a < roles_->rowCount() && a < int(source_.names.size()); ++a)
        if (const auto* box = static_cast<QComboBox*>(roles_->cellWidget(a, 1)); box && box->currentIndex() != Free)
            roles.insert(source_.names[a], box->currentIndex());
    return roles;
}

// The lighter way in, for changed settings on the same attributes and folds: the roles and the
// size range stay untouched. Other changes go through setSource(), and so does a call during a
// run, which setSource() then ignores.
void SubsetSearchWindow::updateSettings(const SubsetSearchSource& source)
{
    if (isRunning() || source.names != source_.names || source.folds != source_.folds) {
        setSource(source);
        return;
    }
    // Compared before source_ is overwritten. A fold the user picked here is therefore replaced
    // only when the main window's fold has really changed, not on each change of its settings.
    const bool newRun = source.assembledFold > 0 && source.assembledFold != source_.assembledFold;
    source_ = source;
    showSettings();
    // A run made in the main window leaves its last fold as the reference set: the search follows.
    if (newRun) {
        const QSignalBlocker block(fold_);
        fold_->setValue(source.assembledFold);
    }
    rate_ = 0;
    settingsChanged();
}

void SubsetSearchWindow::showSettings()
{
    oneK_->setText(QStringLiteral("jedno, %1 (z pola K)").arg(source_.K));
    measure_->setText(labelOf(brevold::measureRow(source_.measure)));
    // The setting is a power of two: 3 thread bits show as 8 threads, and begin() passes the same
    // shift to the runner.
    threads_->setText(QString::number(1 << source_.threadBits));
    scaling_->setText(labelOf(brevold::scalingRow(source_.scaling)));
    rule_->setText(labelOf(brevold::ruleRow(source_.rule)));
}

// Turns the widgets and the source into a plan, or returns nothing and, when the caller gave a
// place for it, the reason. settingsChanged() calls it without one, just to learn whether the
// settings are valid; begin() shows the reason to the user.
std::optional<brevold::SearchPlan> SubsetSearchWindow::plan(QString* refusal) const
{
    auto refuse = [refusal](const QString& text) -> std::optional<brevold::SearchPlan> {
        if (refusal)
            *refusal = text;
        return std::nullopt;
    };
    if (!source_.ws)
        return refuse(QStringLiteral("Najpierw wczytaj dane."));
    brevold::SearchPlan p;
    p.measure = source_.measure;
    p.rule = source_.rule;
    p.scaling = source_.scaling;
    p.kMode = oneK_->isChecked() ? brevold::KMode::FixedK : brevold::KMode::EveryK;
    p.K = source_.K;
    p.slotBits = brevold::kRankedSlotBits; // the batch tool's, whatever the threads
    p.top = top_->value();
    p.ranked = true;
    p.subsets.minAttrs = minAttrs_->value();
    p.subsets.maxAttrs = maxAttrs_->value();
    // Attributes are numbered from 1 in the plan, so table row 0 goes in as attribute 1. Free rows
    // go into neither list.
    for (int a = 0; a < roles_->rowCount(); ++a) {
        const int role = static_cast<QComboBox*>(roles_->cellWidget(a, 1))->currentIndex();
        if (role == Required)
            p.subsets.required.push_back(a + 1);
        else if (role == Excluded)
            p.subsets.excluded.push_back(a + 1);
    }
    const int n = int(source_.names.size());
    switch (brevold::checkRange(n, p.subsets).fault) {
    case brevold::RangeFault::MinAboveMax:
        return refuse(QStringLiteral("Najmniejsza liczba atrybutów jest większa od największej."));
    case brevold::RangeFault::RequiredAboveMax:
        return refuse(QStringLiteral("Wymaganych atrybutów jest więcej, niż pozwala największa liczba atrybutów."));
    case brevold::RangeFault::TooFewLeft:
        return refuse(QStringLiteral("Po wykluczeniu zostaje mniej atrybutów, niż wymaga najmniejsza liczba."));
    case brevold::RangeFault::WholeTooWide:
        // All but the empty subset of so many is past the subset limit, which refuses it; a
        // path walks few of them.
        if (!p.subsets.isFull(n) || strategy_.sequential())
            break;
        // Reached only for a full range under a strategy that is not sequential; the other wide
        // ranges leave the switch above and go on to the checks that follow.
        return refuse(QStringLiteral("Przy %1 atrybutach ogranicz liczbę atrybutów w podzbiorze (do 31 atrybutów "
                                     "można przeszukać wszystkie podzbiory).")
                          .arg(n));
    // Each attribute has one role, and no data holds more than kMaxAttrs; the window makes no groups.
    case brevold::RangeFault::WholeOfGroupsTooWide:
    case brevold::RangeFault::TooManyAttributes:
    case brevold::RangeFault::OutsideAttributes:
    case brevold::RangeFault::RequiredAndExcluded:
    case brevold::RangeFault::None:
        break;
    }
    // Checked last, so a fault in the range is reported before one in the strategy's own settings.
    if (QString why; !sequentialSettings(p, &why))
        return refuse(why);
    return p;
}

// While held, no estimate is started and begin() returns without a message. The settingsChanged()
// call on release starts the estimate's timer again if the plan is valid.
void SubsetSearchWindow::setHeld(bool held)
{
    held_ = held;
    if (held)
        calibration_->stop();
    settingsChanged();
}

// The common end of every settings change. The timer is started only for a valid plan, with no run
// going and the window not held, so calibrate() does not compete with a search for the processor.
void SubsetSearchWindow::settingsChanged()
{
    showCount();
    showResultsFor();
    if (!isRunning() && !held_ && plan())
        calibration_->start();
}

bool SubsetSearchWindow::isRunning() const
{
    return runner_->isRunning();
}

// The search reads a private copy, so the main window may go on using its own workspace. The copy
// is reused from call to call and overwritten in place, so this must not be called while a run
// still reads it. Needs a workspace in source_, which plan() has checked by the time begin() gets
// here. The fold is assembled first, then scaled.
const brevold::Workspace& SubsetSearchWindow::snapshot(int f)
{
    if (!snapshot_)
        snapshot_ = std::make_unique<brevold::Workspace>(*source_.ws);
    else
        *snapshot_ = *source_.ws;
    brevold::AssembleFold(*snapshot_, f, source_.folds);
    brevold::scaleAssembled(*snapshot_, source_.scaling);
    return *snapshot_;
}

void SubsetSearchWindow::startOrStop()
{
    if (isRunning()) {
        // This only asks the threads to stop. The button stays disabled until finish() reports the
        // end and turns it back into the start button.
        runner_->stop();
        start_->setEnabled(false);
        return;
    }
    begin();
}

void SubsetSearchWindow::begin()
{
    QString refusal;
    const auto p = plan(&refusal);
    if (!p) {
        dialogs_.information(this, refusal);
        return;
    }
    if (held_)
        return;
    // A sequential path is not asked about, as its length is unknown beforehand. The count is
    // taken as a real number because it can be very large.
    if (!strategy_.sequential() && !agreedToStart(brevold::subsetCountReal(int(source_.names.size()), p->subsets)))
        return;
    calibration_->stop();
    // Window state that marks a run is changed only after this block, so a failed start leaves the
    // settings enabled and the old results' labels alone. std::system_error derives from
    // std::exception and must be caught first to get its own message.
    try {
        scoreQueries_ = 0;
        if (strategy_.sequential())
            startSequential(*p);
        else
            runner_->start(snapshot(fold_->value()), *p, 1 << source_.threadBits);
    } catch (const std::system_error&) {
        dialogs_.error(this, QStringLiteral("Thread creation error."));
        return;
    } catch (const std::exception& e) {
        dialogs_.error(this, QString::fromStdString(e.what()));
        return;
    }
    runStart_ = steadySeconds();
    polls_ = 0;
    // Records what the coming results belong to: the settings as text, and the checksum
    // setSource() later compares with new data.
    resultSettings_ = settingsText();
    resultDeal_ = foldsChecksum(*source_.ws, source_.folds);
    running_ = true;
    partial_ = false;
    sequentialRun_ = strategy_.sequential();
    if (sequentialRun_) {
        bar_->setRange(0, 0); // busy: a path's length is not known before it ends
        showPath({});
        views_->setCurrentWidget(path_);
    }
    // The same widgets are enabled again in finish(); the two lists must stay alike, or a setting
    // would remain locked after the run.
    for (QWidget* w : std::initializer_list<QWidget*>{oneK_, everyK_, minAttrs_, maxAttrs_, top_, fold_, roles_})
        w->setEnabled(false);
    strategyAction_->setEnabled(false);
    start_->setText(QStringLiteral("Stop"));
    bar_->setValue(0);
    rateText_->clear();
    showResultsFor();
    emit runningChanged(true);
}

void SubsetSearchWindow::poll()
{
    if (sequentialRun_) {
        const double elapsed = steadySeconds() - runStart_;
        rateText_->setText(QStringLiteral("Ocenionych podzbiorów: %1, upłynęło %2")
                               .arg(QLocale().toString(qlonglong(runner_->done())), durationText(elapsed)));
        if (++polls_ % 10 == 0)
            showPath(runner_->pathSoFar());
        return;
    }
    const std::int64_t done = runner_->done();
    // At least 1, so the division below holds for an empty total. With 1500 of 4000 subsets done
    // the bar stands at 375.
    const std::int64_t total = std::max<std::int64_t>(1, runner_->total());
    bar_->setValue(int(done * 1000 / total));
    const double elapsed = steadySeconds() - runStart_;
    // The average since the start, not the current speed. With 3000 of 9000 done in 2 s it is 1500
    // a second, which leaves 4 s; before the first subset is counted no remaining time is shown.
    const double rate = elapsed > 0 ? double(done) / elapsed : 0.0;
    QString text = QStringLiteral("%1 podzbiorów/s, upłynęło %2")
                       .arg(QLocale().toString(qlonglong(rate)), durationText(elapsed));
    if (rate > 0)
        text += QStringLiteral(", zostało ") + durationText(double(total - done) / rate);
    rateText_->setText(text);
    // The ranked list as it stands, four times a second.
    if (++polls_ % 10 == 0)
        showRanked(completed(runner_->topSoFar(), {}));
}

// Puts the window back to idle after a run that completed, was stopped or failed. Results are
// replaced only when there is no failure, while a path is shown in any case, as far as it got.
void SubsetSearchWindow::finish(const brevold::SearchOutcome& outcome)
{
    const std::string& failure = outcome.failure;
    const std::int64_t done = outcome.done;
    const std::int64_t total = outcome.total;
    const double elapsed = steadySeconds() - runStart_;
    running_ = false;
    // A path has no total known in advance, so the runner's stopped flag decides. For a full
    // enumeration the counts decide: a stop that came after the last subset still counts as
    // complete.
    partial_ = outcome.sequential ? outcome.stopped : done < total;
    resultDone_ = done;
    resultTotal_ = total;
    // Leaves the busy state a sequential run set, since a value means nothing in a range of 0 to
    // 0. An interrupted run then shows an empty bar, and a complete one with no total shows a full
    // one.
    bar_->setRange(0, 1000);
    bar_->setValue(total > 0 && !partial_ ? int(done * 1000 / total) : partial_ ? 0 : 1000);
    if (outcome.sequential)
        rateText_->setText((partial_ ? QStringLiteral("Przerwano: ocenionych podzbiorów: %1 w %2")
                                     : QStringLiteral("Ocenionych podzbiorów: %1 w %2"))
                               .arg(QLocale().toString(qlonglong(done)), durationText(elapsed)));
    else
        rateText_->setText(QStringLiteral("%1%2 z %3 podzbiorów w %4")
                               .arg(partial_ ? QStringLiteral("Przerwano: ") : QString(),
                                    QLocale().toString(qlonglong(done)), QLocale().toString(qlonglong(total)),
                                    durationText(elapsed)));
    if (outcome.sequential)
        showPath(outcome.path);
    if (failure.empty()) {
        showResults(outcome.top, outcome.perSize);
        showSizes(outcome.perSize, outcome.perSizeSd);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{oneK_, everyK_, minAttrs_, maxAttrs_, top_, fold_, roles_})
        w->setEnabled(true);
    strategyAction_->setEnabled(true);
    start_->setText(QStringLiteral("Szukaj"));
    start_->setEnabled(true);
    showResultsFor();
    emit runningChanged(false);
    // The message comes last, when the controls are enabled and runningChanged(false) has gone
    // out, so the window is already idle while the user reads it.
    if (!failure.empty())
        dialogs_.error(this, QString::fromStdString(failure));
}

void SubsetSearchWindow::stopAndWait()
{
    // Blocks the window's thread until the workers have ended, unlike the stop in startOrStop(),
    // which returns at once.
    runner_->stopAndJoin();
}

void SubsetSearchWindow::closeEvent(QCloseEvent* event)
{
    // Closing a widget by default only hides it, so without this the threads would go on working
    // for a window nobody sees.
    stopAndWait();
    QWidget::closeEvent(event);
}

void SubsetSearchWindow::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries its own modifier, which is masked out so that both keys work.
    // Enter with Ctrl, Shift or Alt goes to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Not while a search runs: Enter must not stop hours of work.
        if (!isRunning() && start_->isEnabled() && !event->isAutoRepeat())
            start_->click();
        // Accepted even when nothing was started, so the key does not travel on to a parent.
        // Auto-repeat is ignored above, so a held key cannot start a second search once the first
        // ends.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
