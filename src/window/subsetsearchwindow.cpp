// The search window: settings, the count and estimate, and the run on the engine's threads.
// Its results (the table, the ranking chart, the checks) are in subsetsearchresults.cpp.
#include "subsetsearchwindow.h"
#include "named.h"

#include "crossval/assembly.h"
#include "crossval/scaling.h"
#include "dialogs.h"
#include "subsetsearchrun.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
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


// The steady clock never runs backwards, so the difference of two readings stays a true elapsed
// time even when the system's date is changed.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The roles an attribute can take, in the order of each row's combo box.
enum Role { Free = 0, Required = 1, Excluded = 2 };

} // namespace

// Both boxes must exist before findChild() looks them up by object name. Neither timer starts
// here: begin() starts timer_, and settingsChanged() starts calibration_ once the settings
// describe a plan.
SubsetSearchWindow::SubsetSearchWindow(Dialogs& dialogs, QWidget* parent) : QWidget(parent, Qt::Window), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("SubsetSearchWindow"));
    setWindowTitle(QStringLiteral("Przeszukiwanie podzbiorów atrybutów"));
    auto* layout = new QHBoxLayout(this);
    createSettings();
    createResults();
    layout->addWidget(findChild<QGroupBox*>(QStringLiteral("settings")));
    layout->addWidget(findChild<QWidget*>(QStringLiteral("results")), 1);
    timer_ = new QTimer(this);
    timer_->setInterval(25); // the end of a short search shows without a wait
    connect(timer_, &QTimer::timeout, this, &SubsetSearchWindow::poll);
    // The estimate follows the settings once they have rested a moment.
    calibration_ = new QTimer(this);
    calibration_->setSingleShot(true);
    calibration_->setInterval(400);
    connect(calibration_, &QTimer::timeout, this, &SubsetSearchWindow::calibrate);
    resize(1040, 680);
}

// The search has to end here, while the child widgets that finish() writes to still exist;
// QWidget's own destructor deletes them later. finish() also calls onRunning, so whatever that
// callback captured must still be alive.
SubsetSearchWindow::~SubsetSearchWindow()
{
    stopAndWait();
}

void SubsetSearchWindow::createSettings()
{
    auto* box = named(new QGroupBox(QStringLiteral("Ustawienia"), this), "settings");
    auto* form = new QFormLayout;
    oneK_ = named(new QRadioButton(box), "oneK");
    everyK_ = named(new QRadioButton(QStringLiteral("każde K"), box), "everyK");
    // Checked before the toggled signals are connected below, so building the box does not run
    // settingsChanged().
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
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("od"), box));
    sizeRow->addWidget(minAttrs_);
    sizeRow->addWidget(new QLabel(QStringLiteral("do"), box));
    sizeRow->addWidget(maxAttrs_);
    form->addRow(QStringLiteral("Liczba atrybutów:"), sizeRow);
    top_ = named(new QSpinBox(box), "top");
    top_->setRange(1, 1000);
    top_->setValue(20);
    form->addRow(QStringLiteral("Najlepszych podzbiorów:"), top_);
    fold_ = named(new QSpinBox(box), "fold");
    form->addRow(QStringLiteral("Fold odniesienia:"), fold_);
    threads_ = named(new QLabel(box), "threads");
    form->addRow(QStringLiteral("Wątki:"), threads_);

    roles_ = named(new QTableWidget(0, 2, box), "roles");
    roles_->setHorizontalHeaderLabels({QStringLiteral("Atrybut"), QStringLiteral("Rola")});
    roles_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    roles_->verticalHeader()->hide();
    roles_->setSelectionMode(QAbstractItemView::NoSelection);
    count_ = named(new QLabel(box), "count");
    count_->setWordWrap(true);
    start_ = named(new QPushButton(QStringLiteral("Szukaj"), box), "start");
    bar_ = named(new QProgressBar(box), "progress");
    // The bar counts thousandths, so 64-bit subset counts need not fit its int range.
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    rateText_ = named(new QLabel(box), "rate");

    auto* v = new QVBoxLayout(box);
    v->addLayout(form);
    v->addWidget(roles_, 1);
    v->addWidget(count_);
    v->addWidget(start_);
    v->addWidget(bar_);
    v->addWidget(rateText_);
    box->setFixedWidth(330);

    // top_ is not connected, because the length of the ranked list has no part in the subset
    // count; plan() reads its value on every call.
    for (QSpinBox* s : {minAttrs_, maxAttrs_, fold_})
        connect(s, &QSpinBox::valueChanged, this, &SubsetSearchWindow::settingsChanged);
    // A switch between the two buttons toggles both and calls settingsChanged() twice. Restarting
    // the single-shot calibration_ folds such bursts into one calibration.
    for (QRadioButton* r : {oneK_, everyK_})
        connect(r, &QRadioButton::toggled, this, &SubsetSearchWindow::settingsChanged);
    connect(start_, &QPushButton::clicked, this, &SubsetSearchWindow::startOrStop);
}

// Resets what belongs to the old data: ranges, roles, results and the rate. A call during a search
// does nothing, since the engine is reading the workspace. source_ is replaced first because the
// setValue() calls below can fire settingsChanged(), which reads it through plan().
void SubsetSearchWindow::setSource(const SubsetSearchSource& source)
{
    if (isRunning())
        return;
    source_ = source;
    const int n = int(source.names.size());
    setWindowTitle(QStringLiteral("Przeszukiwanie podzbiorów atrybutów – ") + source.dataName);
    showSettings();
    // A new range can move the value. Unblocked, the signal would run plan() while the other limit
    // still belongs to the old data.
    for (QSpinBox* s : {minAttrs_, maxAttrs_}) {
        const QSignalBlocker block(s);
        s->setRange(0, n);
    }
    {
        const QSignalBlocker block(fold_);
        fold_->setRange(1, source.folds);
        fold_->setValue(source.assembledFold > 0 ? source.assembledFold : 1);
    }
    // Past 31 attributes only a narrower range can be searched: offer one.
    minAttrs_->setValue(std::min(minAttrs_->value(), n));
    // With 40 attributes this offers subsets of at most 3, with 10 it offers all 10. The smallest
    // size keeps its earlier value as far as the new range allows.
    maxAttrs_->setValue(n > brevold::SearchEngine::kMaxSearchAttrs ? std::min(3, n) : n);
    roles_->setRowCount(n);
    for (int a = 0; a < n; ++a) {
        auto* name = new QTableWidgetItem(source.names[a]);
        name->setFlags(Qt::ItemIsEnabled);
        roles_->setItem(a, 0, name);
        auto* role = new QComboBox(roles_);
        role->setObjectName(QStringLiteral("role%1").arg(a + 1));
        // Filling an empty box moves its index from -1 to 0. Connecting only afterwards keeps that
        // change from reaching plan(), which would ask for the combo boxes of rows that may not
        // have one yet.
        role->addItems({QStringLiteral("dowolny"), QStringLiteral("wymagany"), QStringLiteral("wykluczony")});
        connect(role, &QComboBox::currentIndexChanged, this, &SubsetSearchWindow::settingsChanged);
        roles_->setCellWidget(a, 1, role);
    }
    rows_.clear();
    fillTable();
    fillChart();
    checks_->clear();
    // Without a rate showCount() leaves the estimate out, so no time measured on the old data is
    // shown before the next calibration.
    rate_ = 0;
    settingsChanged();
}

// Other names or another number of folds make the roles and the fold range meaningless, so they
// lead to a full setSource(). During a search that call returns at once and the new settings are
// dropped.
void SubsetSearchWindow::updateSettings(const SubsetSearchSource& source)
{
    if (isRunning() || source.names != source_.names || source.folds != source_.folds) {
        setSource(source);
        return;
    }
    source_ = source;
    showSettings();
    rate_ = 0;
    settingsChanged();
}

void SubsetSearchWindow::showSettings()
{
    oneK_->setText(QStringLiteral("jedno, %1 (z pola K)").arg(source_.K));
    measure_->setText(source_.measure == brevold::Measure::Cartesian ? QStringLiteral("Kartezjańska")
                                                                      : QStringLiteral("Miejska"));
    threads_->setText(QString::number(1 << source_.threadBits));
    scaling_->setText(source_.scaling == brevold::Scaling::None     ? QStringLiteral("bez skalowania")
                      : source_.scaling == brevold::Scaling::MinMax ? QStringLiteral("min-max")
                                                                    : QStringLiteral("z-score"));
    rule_->setText(source_.rule == brevold::Rule::Sum    ? QStringLiteral("suma odległości w klasie")
                   : source_.rule == brevold::Rule::Vote ? QStringLiteral("głosowanie")
                                                         : QStringLiteral("głosowanie ważone 1/d"));
}

// Turns the controls into a plan, or into the first reason why there is none. The count, the
// calibration and the start all come through here, so they agree on what is valid. `refusal` may
// be null, and it is written only when the plan is refused.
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
    p.kind = oneK_->isChecked() ? brevold::SearchKind::FixedK : brevold::SearchKind::EveryK;
    p.K = source_.K;
    // The slots match the threads asked for: threadBits 3 gives 8 slots here, and begin() asks for
    // 1 << 3 = 8 threads.
    p.slotBits = source_.threadBits;
    p.distance = source_.measure;
    p.rule = source_.rule;
    p.top = top_->value();
    p.ranked = true;
    p.subsets.minAttrs = minAttrs_->value();
    p.subsets.maxAttrs = maxAttrs_->value();
    // Attributes count from 1 in the plan, so row 0 becomes attribute 1. The combo index is
    // compared with Role, so the entries added in setSource() must keep that enum's order. The
    // cast is unchecked: column 1 must hold a QComboBox in every row.
    for (int a = 0; a < roles_->rowCount(); ++a) {
        const int role = static_cast<QComboBox*>(roles_->cellWidget(a, 1))->currentIndex();
        if (role == Required)
            p.subsets.required.push_back(a + 1);
        else if (role == Excluded)
            p.subsets.excluded.push_back(a + 1);
    }
    const int n = int(source_.names.size());
    if (p.subsets.minAttrs > p.subsets.maxAttrs)
        return refuse(QStringLiteral("Najmniejsza liczba atrybutów jest większa od największej."));
    // Four required attributes cannot fit in subsets of at most 3. Equal numbers pass, leaving the
    // required set itself as the one candidate.
    if (int(p.subsets.required.size()) > p.subsets.maxAttrs)
        return refuse(QStringLiteral("Wymaganych atrybutów jest więcej, niż pozwala największa liczba atrybutów."));
    // Of 10 attributes, 8 excluded leave 2, too few for a smallest size of 3.
    if (n - int(p.subsets.excluded.size()) < p.subsets.minAttrs)
        return refuse(QStringLiteral("Po wykluczeniu zostaje mniej atrybutów, niż wymaga najmniejsza liczba."));
    // Many attributes alone are no reason to refuse: a narrowed choice of subsets passes, such as
    // the upper limit of 3 that setSource() offers.
    if (p.subsets.isFull(n) && n > brevold::SearchEngine::kMaxSearchAttrs)
        return refuse(QStringLiteral("Przy %1 atrybutach ogranicz liczbę atrybutów w podzbiorze (do 31 atrybutów "
                                     "można przeszukać wszystkie podzbiory).")
                          .arg(n));
    return p;
}

// Holding cancels a pending calibration and disables the start button through showCount().
// Releasing goes the same way, and settingsChanged() then starts the calibration timer again if
// there is a plan.
void SubsetSearchWindow::setHeld(bool held)
{
    held_ = held;
    if (held)
        calibration_->stop();
    settingsChanged();
}

// Updates the count at once, still with the last rate, and puts the costlier calibration off. Each
// start() restarts the 400 ms wait. A timer already pending is not stopped when the plan becomes
// invalid, which is why calibrate() checks again.
void SubsetSearchWindow::settingsChanged()
{
    showCount();
    if (!isRunning() && !held_ && plan())
        calibration_->start();
}

void SubsetSearchWindow::showCount()
{
    QString refusal;
    const auto p = plan(&refusal);
    // During a search the same button means Stop, so it stays usable then whatever the plan or the
    // hold says.
    start_->setEnabled(isRunning() || (p.has_value() && !held_));
    if (!p) {
        count_->setText(refusal);
        return;
    }
    const std::uint64_t count = brevold::subsetCount(int(source_.names.size()), p->subsets);
    QString text = QStringLiteral("Podzbiorów: %1").arg(QLocale().toString(qulonglong(count)));
    // duration() is given days. For 1,000,000 subsets at 50,000 a second the time is 20 s, passed
    // as 20 / 86400.
    if (rate_ > 0)
        text += QStringLiteral(", szacowany czas: ") +
                QString::fromStdString(source_.numbers.duration(double(count) / rate_ / 86400.0));
    count_->setText(text);
}

// Measures the rate with a real search of about 150 ms, during which this thread waits. The search
// reads the workspace, so the chosen fold is assembled first and the earlier one put back
// afterwards, also when the engine throws. Conditions may have changed since the timer was
// started, hence the checks.
void SubsetSearchWindow::calibrate()
{
    const auto p = plan();
    if (!p || isRunning() || held_ || !isVisible())
        return;
    assembleFold(fold_->value());
    try {
        rate_ = brevold::calibrateSearchRate(*source_.ws, *p, 1 << source_.threadBits, std::chrono::milliseconds(150));
    } catch (const std::exception&) {
        rate_ = 0; // the search itself will report it
    }
    restoreAssembly();
    showCount();
}

// Overwrites the workspace's reference and query sets, so it must not be called while a run
// exists. Scaling comes second because it works on the sets just assembled.
void SubsetSearchWindow::assembleFold(int f)
{
    brevold::AssembleFold(*source_.ws, f, source_.folds);
    brevold::scaleAssembled(*source_.ws, source_.scaling);
}

// Relies on fold_ still showing the fold that was assembled for the search. With the same fold
// there is nothing to undo, and before any run (0) there is no earlier state to return to.
void SubsetSearchWindow::restoreAssembly()
{
    if (source_.assembledFold > 0 && source_.assembledFold != fold_->value())
        assembleFold(source_.assembledFold);
}

// Stopping only asks the threads to end and does not wait. The button stays disabled until poll()
// finds them finished and finish() turns it back into the start button.
void SubsetSearchWindow::startOrStop()
{
    if (isRunning()) {
        run_->stop();
        start_->setEnabled(false);
        return;
    }
    begin();
}

// Starts a search: check the plan, assemble the fold, build the run, then lock the settings and
// start polling. The fold comes before the run because the workspace must not change while the run
// exists.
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
    calibration_->stop();
    assembleFold(fold_->value());
    try {
        run_ = std::make_unique<brevold::SubsetSearchRun>(*source_.ws, *p);
        run_->start(1 << source_.threadBits);
    } catch (const std::system_error&) {
        // isRunning() looks only at the pointer, so a run whose start() threw must be dropped or
        // the window would count as searching. This handler stands first because std::system_error
        // is itself a std::exception.
        run_.reset();
        dialogs_.error(this, QStringLiteral("Thread creation error."));
        return;
    } catch (const std::exception& e) {
        run_.reset();
        dialogs_.error(this, QString::fromStdString(e.what()));
        return;
    }
    runStart_ = steadySeconds();
    polls_ = 0;
    // Locking fold_ matters beyond the display: restoreAssembly() compares its value with the
    // earlier fold when the search ends.
    for (QWidget* w : std::initializer_list<QWidget*>{oneK_, everyK_, minAttrs_, maxAttrs_, top_, fold_, roles_})
        w->setEnabled(false);
    start_->setText(QStringLiteral("Stop"));
    bar_->setValue(0);
    if (onRunning)
        onRunning(true);
    timer_->start();
}

void SubsetSearchWindow::poll()
{
    if (!run_)
        return;
    if (run_->finished()) {
        finish();
        return;
    }
    const std::int64_t done = run_->done();
    // At least 1, so that the division below is defined for an empty search. The bar gets
    // thousandths: 250 of 2000 subsets give 125.
    const std::int64_t total = std::max<std::int64_t>(1, run_->total());
    bar_->setValue(int(done * 1000 / total));
    const double elapsed = steadySeconds() - runStart_;
    const double rate = elapsed > 0 ? double(done) / elapsed : 0.0;
    QString text = QStringLiteral("%1 podzbiorów/s, upłynęło %2")
                       .arg(QLocale().toString(qlonglong(rate)))
                       .arg(QString::fromStdString(source_.numbers.duration(elapsed / 86400.0)));
    // At a rate of 0 the remaining time would be a division by zero, so it is left out until the
    // first subsets are done.
    if (rate > 0)
        text += QStringLiteral(", zostało ") +
                QString::fromStdString(source_.numbers.duration(double(total - done) / rate / 86400.0));
    rateText_->setText(text);
    // The ranked list as it stands, four times a second.
    if (++polls_ % 10 == 0)
        showRanked(run_->topSoFar());
}

// Ends a search that ran out, was stopped or failed. The results are final only after join(), and
// they are copied out before the run is destroyed. From run_.reset() on isRunning() is false, so
// the workspace can be assembled anew and showCount() treats the window as idle.
void SubsetSearchWindow::finish()
{
    timer_->stop();
    run_->join();
    const std::string failure = run_->failure();
    const auto top = run_->top();
    const auto perSize = run_->bestPerSize();
    const std::int64_t done = run_->done();
    const std::int64_t total = run_->total();
    const double elapsed = steadySeconds() - runStart_;
    run_.reset();
    // A stopped search leaves the bar where it got to; one with no subsets at all shows as
    // complete.
    bar_->setValue(total > 0 ? int(done * 1000 / total) : 1000);
    rateText_->setText(QStringLiteral("%1 z %2 podzbiorów w %3")
                           .arg(QLocale().toString(qlonglong(done)), QLocale().toString(qlonglong(total)),
                                QString::fromStdString(source_.numbers.duration(elapsed / 86400.0))));
    // A stopped search has no failure text, so its partial ranking is shown like a full one.
    if (failure.empty())
        showResults(top, perSize);
    restoreAssembly();
    for (QWidget* w : std::initializer_list<QWidget*>{oneK_, everyK_, minAttrs_, maxAttrs_, top_, fold_, roles_})
        w->setEnabled(true);
    start_->setText(QStringLiteral("Szukaj"));
    start_->setEnabled(true);
    if (onRunning)
        onRunning(false);
    // Reported last, when the controls are unlocked and onRunning(false) has been called, so the
    // message appears over a window that is already idle.
    if (!failure.empty())
        dialogs_.error(this, QString::fromStdString(failure));
}

// Calls finish() directly instead of leaving it to the timer; its join() blocks until the threads
// have ended. On return run_ is empty, and the results so far have been shown.
void SubsetSearchWindow::stopAndWait()
{
    if (!run_)
        return;
    run_->stop();
    finish();
}

// Waiting here keeps a search from going on behind a closed window.
void SubsetSearchWindow::closeEvent(QCloseEvent* event)
{
    stopAndWait();
    QWidget::closeEvent(event);
}
