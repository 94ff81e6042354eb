// The search over attribute subsets in its own window: the same ranked list as the batch tool,
// a stop that keeps what was found, and the attributes of a row ticked in the main window.
#include "classifier/evaluate.h"
#include "crossval/assembly.h"
#include "searchparts.h"

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QHeaderView>
#include <QValueAxis>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
#include <random>

using namespace windowtest;

namespace {

// The batch tool's search.top for the same split, as (accuracy, K, mask).
struct Ranked {
    // The defaulted comparison takes this double as it is, with no tolerance, so the window and
    // the batch tool must agree to the last bit once the value has been through JSON.
    double acc;
    int K;
    // One character per attribute, in the data's order, with '1' where the attribute belongs to
    // the subset.
    QString mask;
    bool operator==(const Ranked&) const = default;
};

// Runs the batch tool through batchOutput and reads the ranked array out of its JSON. Output that
// is not JSON, or has no such array, gives an empty list and no error of its own, so callers have
// to check the size before they compare.
QList<Ranked> batchTop(const Session& s, const QStringList& args)
{
    const QByteArray out = batchOutput(s, args);
    QList<Ranked> ranked;
    const QJsonArray top = QJsonDocument::fromJson(out)["search"]["top"].toArray();
    // The start of the raw output goes to the test log, since an empty list by itself would not
    // tell why the tool ranked nothing.
    if (top.isEmpty())
        qWarning() << out.left(2000);
    for (const QJsonValue& v : top)
        ranked.append({v["accuracy"].toDouble(), v["K"].toInt(), v["mask"].toString()});
    return ranked;
}

// `objects` objects of 40 attributes, two classes told apart by the first three: more
// attributes than the whole walk takes, so only a range can be searched.
QByteArray fortyAttributes(int objects)
{
    // A fixed seed gives the same data on each run with a given standard library. Another library
    // may draw other values, as the standard fixes the engine's numbers but not the distribution's
    // algorithm, so tests should not count on exact accuracies of this data.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    QByteArray out;
    for (int o = 0; o < objects; ++o) {
        // The classes alternate 1, 2, 1, 2, so an even count splits equally: 60 objects give 30 of
        // each.
        const int cls = 1 + o % 2;
        // The first three attributes are shifted by 1.5 times the class, to a mean of 1.5 for
        // class 1 and 3.0 for class 2, while the noise has a deviation of 1. The other 37 have a
        // mean of 0 in both classes and tell nothing.
        for (int a = 0; a < 40; ++a)
            out += QByteArray::number(noise(rng) + (a < 3 ? 1.5 * cls : 0.0), 'f', 3) + ' ';
        // The class ends the line, after the space that follows the last attribute.
        out += QByteArray::number(cls) + '\n';
    }
    return out;
}

QByteArray wideData()
{
    return fortyAttributes(60);
}

// 1000 objects: a range of subsets that takes hours, though within the limit.
QByteArray largeData()
{
    return fortyAttributes(1000);
}

QAction* evaluationItem(const Session& s)
{
    return s.form->findChild<QAction*>(QStringLiteral("UstawieniaOceny1"));
}

// The reference and query sets as the main window's last run left them, byte for byte.
QByteArray assembledSets(const Session& s)
{
    // Flattens the sets into one byte array, so that two moments can be compared with a single ==.
    // Any changed value, label or query count shows up as a difference. Rows and labels are
    // counted from 1 in the workspace.
    const brevold::Workspace& ws = s.form->workspace();
    QByteArray bytes;
    const auto add = [&bytes](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), qsizetype(n)); };
    add(&ws.FQueryCount, sizeof ws.FQueryCount);
    // Only the attribute values of a row are taken, FAttrCount doubles from where row() points, so
    // whatever may lie beyond them cannot cause a false difference.
    const std::size_t row = sizeof(double) * std::size_t(ws.FAttrCount);
    for (int p = 1; p <= ws.FFoldSize; ++p) {
        add(ws.FRefData.row(p), row);
        // The label is copied to a local of fixed width, which gives add an address and a size
        // that do not depend on how the workspace stores labels.
        const std::int32_t label = ws.FRefLabels[p];
        add(&label, sizeof label);
    }
    for (int q = 1; q <= ws.FQueryCount; ++q) {
        add(ws.FQueryData.row(q), row);
        const std::int32_t label = ws.FQueryLabels[q];
        add(&label, sizeof label);
    }
    return bytes;
}

// What the main window's runs lock: every control that could change the data, split, K or
// measure under a search, and the menu items that open or change what the runs read.
const char* const kRunControls[] = {"Button1", "Button2", "Button3", "Button4", "Button5", "SpeedButton1",
                                    "eK",      "lAtrybuty", "cbOdleglosci", "tbWatki", "tbPodzial"};
// The evaluation settings item is not listed here; evaluationSettingsWaitForTheSearch checks it
// separately.
const char* const kRunItems[] = {"ZapiszPodzial1", "WczytajPodzial1", "PrzeszukiwaniePodzbiorow1"};

// The names of those enabled, `except` left out.
QStringList enabledRunControls(const Session& s, const QString& except = {})
{
    QStringList on;
    // isEnabled is also false for a widget whose parent is disabled, so a control counts as locked
    // whether it or its panel was switched off.
    for (const char* name : kRunControls)
        if (name != except && s.get<QWidget>(name)->isEnabled())
            on << QLatin1String(name);
    // Menu items are actions, not widgets, so they are looked up on the form. The exception does
    // not apply to them.
    for (const char* name : kRunItems)
        if (s.form->findChild<QAction*>(QLatin1String(name))->isEnabled())
            on << QLatin1String(name);
    return on;
}

} // namespace

// Each test builds its own Session, so none depends on what another left behind or on the order
// they run in. The _data slots supply rows for the test of the same name. Tests that need a search
// to last use the 40-attribute data, and those that need it to finish use the session's default
// data of 13 attributes.
class SubsetSearchTest : public QObject {
    Q_OBJECT

private slots:
    // Otherwise closing the last visible window, as closingTheMainWindowStopsTheSearch does, would
    // ask the application to quit with tests still to run.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void itemFollowsDataAndRuns();
    void heldWhileTheMainWindowRuns();
    void runHoldsTheMainWindowAsItsOwnRunsDo();
    void searchesACopyOfTheMainWindowsSets();
    void closingTheMainWindowStopsTheSearch();
    void givesTheBatchToolsRankedList_data();
    void givesTheBatchToolsRankedList();
    void stopKeepsTheBestSoFar();
    void tickMarksExactlyTheRowsAttributes();
    void refusesSettingsNoSubsetFits_data();
    void refusesSettingsNoSubsetFits();
    void limitAndConfirmationAsTheBatchTool_data();
    void limitAndConfirmationAsTheBatchTool();
    void accuracySortsBestFirst();
    void resultsNameTheirSettings_data();
    void resultsNameTheirSettings();
    void newDealKeepsRolesAndRange();
    void referenceFoldFollowsTheMainWindowsRuns();
    void evaluationSettingsWaitForTheSearch();
    void keyboardLeavesTablesAndEnterSearches();
    void rankingChartNamesEveryBar();
    void textsFitAndSayWhatTheSearchTakes();
};

void SubsetSearchTest::itemFollowsDataAndRuns()
{
    Session empty({}, false);
    QVERIFY(searchItem(empty));
    QVERIFY(!searchItem(empty)->isEnabled());

    Session s;
    QVERIFY(searchItem(s)->isEnabled());
    // Locked while the search runs, as the run controls are.
    SubsetSearchWindow* w = openSearch(s);
    QVERIFY(w && w->isVisible());
    // 13 attributes have 2^13 - 1 = 8191 subsets that are not empty. A limit of 10000 is above
    // that, so nothing is cut from the list and its length can be checked exactly below.
    part<QSpinBox>(w, "top")->setValue(10000); // every subset of the 13 attributes
    part<QPushButton>(w, "start")->click();
    QVERIFY(w->isRunning()); // until the window's timer finds it ended
    QVERIFY(!s.button("Button2")->isEnabled());
    QVERIFY(!searchItem(s)->isEnabled());
    // The wait has to process events, because the window learns of the search's end from its
    // timer. The time given is just a bound against a hang; the wait returns as soon as the
    // condition holds.
    QVERIFY(QTest::qWaitFor([w] { return !w->isRunning(); }, brevold::test::hangGuardMs(std::chrono::minutes(10))));
    QVERIFY(s.button("Button2")->isEnabled());
    QVERIFY(searchItem(s)->isEnabled());
    // By default the empty subset is not ranked, as in the batch tool without --min-attrs 0.
    QCOMPARE(int(w->rows().size()), 8191);
    for (const SubsetRow& r : w->rows())
        QVERIFY2(r.size > 0, r.mask.c_str());
}

// A timer fires inside the sweep whenever the sweep pumps events and tries to start a search from
// there. The sweep's report is then compared with that of an undisturbed sweep, which would reveal
// any change to the sets it was working on.
void SubsetSearchTest::heldWhileTheMainWindowRuns()
{
    Session s;
    SubsetSearchWindow* w = openSearch(s);
    auto* start = part<QPushButton>(w, "start");
    QVERIFY(start->isEnabled());
    // A sweep pumps events: the search window must neither start nor calibrate on the sets the
    // sweep is assembling.
    int looks = 0;
    bool startedDuringSweep = false;
    QTimer probe;
    probe.setInterval(0);
    // The timer also fires outside the sweep. Button3 has a Tag of 1 while its sweep runs, so
    // other ticks are ignored and do not count as looks.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (s.button("Button3")->Tag != 1)
            return;
        ++looks;
        if (start->isEnabled())
            startedDuringSweep = true;
        // Called directly, since a click on a disabled button does nothing. This way the method's
        // own guard is tested and not just the button's state.
        w->startOrStop();
        startedDuringSweep = startedDuringSweep || w->isRunning();
    });
    probe.start();
    // The comma runs the click first, and the click returns when the sweep has ended, so the lines
    // read are those of the finished report. Durations are removed because they differ from run to
    // run.
    const QStringList before = withoutDurations((s.button("Button3")->click(), s.log()->lines()));
    probe.stop();
    // Without at least one look during the sweep, the next check would pass without having tested
    // anything.
    QVERIFY(looks > 0);
    QVERIFY(!startedDuringSweep);
    QVERIFY(start->isEnabled());
    // The same sweep again without the window's attempts gives the same report.
    s.button("Button3")->click();
    QCOMPARE(withoutDurations(s.log()->lines()), before);
}

void SubsetSearchTest::runHoldsTheMainWindowAsItsOwnRunsDo()
{
    Session s;
    const QStringList all = enabledRunControls(s);
    // All 11 controls and 3 menu items must be enabled at rest. One that was disabled from the
    // start would make the checks for locking pass for the wrong reason.
    QCOMPARE(int(all.size()), int(std::size(kRunControls) + std::size(kRunItems)));
    // A sweep locks all but its own Stop button.
    QStringList duringSweep;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Only the first tick within the sweep is recorded. The added word tells a sweep that
        // locked everything, which gives just "probed", from a probe that did not run at all,
        // which gives an empty list.
        if (s.button("Button3")->Tag == 1 && duringSweep.isEmpty())
            duringSweep = enabledRunControls(s, QStringLiteral("Button3")) << QStringLiteral("probed");
    });
    probe.start();
    s.button("Button3")->click();
    probe.stop();
    QCOMPARE(duringSweep, QStringList{QStringLiteral("probed")});
    QCOMPARE(enabledRunControls(s), all);

    // The search window's run locks the same, its own Stop being in its own window.
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "top")->setValue(10000);
    part<QPushButton>(w, "start")->click();
    QVERIFY(w->isRunning());
    QCOMPARE(enabledRunControls(s), QStringList());
    QVERIFY(QTest::qWaitFor([w] { return !w->isRunning(); }, brevold::test::hangGuardMs(std::chrono::minutes(10))));
    QCOMPARE(enabledRunControls(s), all);
    QVERIFY(part<QPushButton>(w, "start")->isEnabled());
}

// Takes the main window's sets as bytes before the search, compares them at each poll while it
// runs and again after it. The hidden search of Button4, which reads those same sets, must then
// report the same lines as before.
void SubsetSearchTest::searchesACopyOfTheMainWindowsSets()
{
    Session s;
    s.get<QSlider>("tbPodzial")->setValue(3);
    s.get<QSlider>("tbWatki")->setValue(0); // one worker: the hidden search's lines in mask order
    s.button("Button2")->click(); // leaves fold 3 as the reference set
    const QByteArray sets = assembledSets(s);
    s.button("Button4")->click(); // the hidden search reads those sets
    const QStringList hidden = withoutDurations(s.log()->lines());

    SubsetSearchWindow* w = openSearch(s);
    // The main window holds fold 3 by now. Searching fold 1 makes the test sensitive: a search
    // that assembled its fold in the shared sets would replace fold 3 and change their bytes.
    part<QSpinBox>(w, "fold")->setValue(1);
    part<QSpinBox>(w, "top")->setValue(10000); // every subset, and the checks on every fold
    part<QPushButton>(w, "start")->click();
    QVERIFY(w->isRunning());
    int looks = 0;
    bool changed = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Comparing at every poll, not just at the end, also catches sets that are changed
            // during the search and put back before it finishes.
            ++looks;
            changed = changed || assembledSets(s) != sets;
            return !w->isRunning();
        },
        brevold::test::hangGuardMs(std::chrono::minutes(10))));
    QVERIFY(looks > 0);
    QVERIFY(!changed);
    QCOMPARE(int(w->rows().size()), 8191);
    QVERIFY(!part<QLabel>(w, "checks")->text().isEmpty());
    QCOMPARE(assembledSets(s), sets);
    s.button("Button4")->click();
    QCOMPARE(withoutDurations(s.log()->lines()), hidden);
}

void SubsetSearchTest::closingTheMainWindowStopsTheSearch()
{
    Session s(wideData());
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "minAttrs")->setValue(1);
    part<QSpinBox>(w, "maxAttrs")->setValue(5); // far more than the close waits for
    part<QPushButton>(w, "start")->click();
    QVERIFY(w->isRunning());
    // The search ends, as stopped, before the main window decides on its close.
    QVERIFY(s.form->close());
    QVERIFY(!w->isRunning());
    QVERIFY(part<QLabel>(w, "rate")->text().startsWith(QStringLiteral("Przerwano: ")));
    QVERIFY(!s.form->isVisible());
    QVERIFY(s.dialogs.errors.isEmpty());
}

void SubsetSearchTest::givesTheBatchToolsRankedList_data()
{
    QTest::addColumn<bool>("everyK");
    QTest::addColumn<int>("minAttrs");
    QTest::addColumn<int>("maxAttrs");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("required"); // an attribute number, 0 for none
    QTest::addColumn<bool>("scaled");  // min-max scaling and the vote rule chosen for the runs
    QTest::newRow("fixed K, sizes 1..3, 20 best") << false << 1 << 3 << 20 << 0 << false;
    // Pairs that must contain attribute 4 number 12, one for each other attribute, which is still
    // enough to fill a list of 10.
    QTest::newRow("every K, sizes 2..2, 10 best, 4 required") << true << 2 << 2 << 10 << 4 << false;
    // Sizes 0 to 13 take in the empty subset too, 2^13 = 8192 in all, so the test covers how both
    // sides rank it.
    QTest::newRow("fixed K, the whole walk, 5 best") << false << 0 << 13 << 5 << 0 << false;
    QTest::newRow("fixed K, sizes 1..2, 10 best, min-max, vote") << false << 1 << 2 << 10 << 0 << true;
}

void SubsetSearchTest::givesTheBatchToolsRankedList()
{
    QFETCH(bool, everyK);
    QFETCH(int, minAttrs);
    QFETCH(int, maxAttrs);
    QFETCH(int, top);
    QFETCH(int, required);
    QFETCH(bool, scaled);
    Session s;
    if (scaled) {
        s.dialogs.evaluationAnswer = EvaluationChoice{.scaling = brevold::Scaling::MinMax, .rule = brevold::Rule::Vote};
        s.form->findChild<QAction*>(QStringLiteral("UstawieniaOceny1"))->trigger();
    }
    // The same K goes to the batch tool as --k 3 below.
    s.get<QLineEdit>("eK")->setText(QStringLiteral("3"));
    // The batch tool must work on the very folds of this session, so the split is saved to a file
    // and passed with --split. The answer for the file dialog has to be set before the item is
    // triggered.
    s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("split.txt"));
    s.form->findChild<QAction*>(QStringLiteral("ZapiszPodzial1"))->trigger();

    SubsetSearchWindow* w = openSearch(s);
    part<QRadioButton>(w, everyK ? "everyK" : "oneK")->setChecked(true);
    part<QSpinBox>(w, "minAttrs")->setValue(minAttrs);
    part<QSpinBox>(w, "maxAttrs")->setValue(maxAttrs);
    part<QSpinBox>(w, "top")->setValue(top);
    const int folds = s.get<QSlider>("tbPodzial")->value();
    part<QSpinBox>(w, "fold")->setValue(folds); // the batch tool searches the last fold's sets
    QStringList args = {QStringLiteral("--split"), QStringLiteral("split.txt"), QStringLiteral("--folds"),
                        QString::number(folds), QStringLiteral("--k"), QStringLiteral("3"), QStringLiteral("--no-log"),
                        QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--search"),
                        everyK ? QStringLiteral("every") : QStringLiteral("fixed"), QStringLiteral("--min-attrs"),
                        QString::number(minAttrs), QStringLiteral("--max-attrs"), QString::number(maxAttrs),
                        QStringLiteral("--top"), QString::number(top)};
    if (required > 0) {
        // The role boxes are numbered from 1 like the attributes, and index 1 means required. The
        // same number goes to the batch tool with --require.
        w->findChild<QComboBox*>(QStringLiteral("role%1").arg(required))->setCurrentIndex(1);
        args << QStringLiteral("--require") << QString::number(required);
    }
    if (scaled)
        args << QStringLiteral("--scale") << QStringLiteral("minmax") << QStringLiteral("--rule") << QStringLiteral("vote");
    args << QStringLiteral("heart_disease.tab");
    QVERIFY(searchToEnd(w));
    QVERIFY(s.dialogs.errors.isEmpty());

    const QList<Ranked> expected = batchTop(s, args);
    // A full list is demanded first; if the batch tool failed, an empty expectation could
    // otherwise match an empty window.
    QCOMPARE(int(expected.size()), top);
    QList<Ranked> shown;
    for (const SubsetRow& r : w->rows())
        shown.append({r.acc, r.K, QString::fromStdString(r.mask)});
    // The lists are compared position by position, so subsets of equal accuracy must also come in
    // the same order in the window and the batch tool.
    QCOMPARE(shown, expected);
    QVERIFY(std::count_if(w->rows().begin(), w->rows().end(), [](const SubsetRow& r) { return r.best; }) == 1);
    QVERIFY(w->rows().front().best);
}

void SubsetSearchTest::stopKeepsTheBestSoFar()
{
    Session s(wideData());
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "minAttrs")->setValue(1);
    part<QSpinBox>(w, "maxAttrs")->setValue(5); // 760,099 subsets: far more than the wait below
    part<QSpinBox>(w, "top")->setValue(10);
    part<QPushButton>(w, "start")->click();
    QVERIFY(w->isRunning());
    // The ranked list shows while the search goes on.
    QVERIFY(QTest::qWaitFor([w] { return !w->rows().empty(); }, brevold::test::hangGuardMs(std::chrono::minutes(2))));
    // Still running after rows have appeared, which shows that they were published during the
    // search and not at its end.
    QVERIFY(w->isRunning());
    part<QPushButton>(w, "start")->click(); // Stop
    // The click on Stop only asks for the end. The window reports it later, from the event loop,
    // so the rows are checked after this wait.
    QVERIFY(QTest::qWaitFor([w] { return !w->isRunning(); }, brevold::test::hangGuardMs(std::chrono::minutes(5))));
    QVERIFY(s.dialogs.errors.isEmpty());
    QCOMPARE(int(w->rows().size()), 10);
    QVERIFY(part<QProgressBar>(w, "progress")->value() < 1000);
    // Marked as partial in the window and in both exports.
    QVERIFY2(part<QLabel>(w, "rate")->text().startsWith(QStringLiteral("Przerwano: ")),
             qPrintable(part<QLabel>(w, "rate")->text()));
    // The first line of the copied table and of the CSV must carry the mark as well, since an
    // exported list is read away from the window that says it is partial.
    for (const QString& text : {part<QLabel>(w, "resultsFor")->text(), w->tableText().section('\n', 0, 0),
                                w->csvText().section('\n', 0, 0)})
        QVERIFY2(text.contains(QStringLiteral("przerwane po")) && text.contains(QStringLiteral("wyniki częściowe")),
                 qPrintable(text));
    // Each kept subset's accuracy is that of its mask evaluated alone on the searched sets.
    brevold::Workspace& ws = const_cast<brevold::Workspace&>(s.form->workspace());
    // EvaluateAccuracy works on the sets assembled in the workspace, so the searched fold must be
    // put there before the loop, with the same fold count as the search had.
    brevold::AssembleFold(ws, part<QSpinBox>(w, "fold")->value(), s.get<QSlider>("tbPodzial")->value());
    for (const SubsetRow& r : w->rows())
        QCOMPARE(brevold::EvaluateAccuracy(ws, brevold::CartesianDistance, r.K, r.mask), r.acc);
}

void SubsetSearchTest::tickMarksExactlyTheRowsAttributes()
{
    Session s;
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "minAttrs")->setValue(2);
    part<QSpinBox>(w, "maxAttrs")->setValue(3);
    QVERIFY(searchToEnd(w));
    auto* table = part<QTableView>(w, "table");
    auto* list = s.get<QListWidget>("lAtrybuty");
    // The first and the last row have different masks, so the second pass also shows that ticks
    // left from the first are cleared.
    for (int row : {0, int(w->rows().size()) - 1}) {
        table->selectRow(row);
        // A row of the table is a position in the current sort order, not an index into rows().
        // kRowRole gives that index, and using the table's row directly would pick the wrong
        // subset after a sort.
        const std::string mask =
            w->rows()[std::size_t(table->model()->index(row, 0).data(SubsetRowsModel::kRowRole).toInt())].mask;
        part<QPushButton>(w, "tick")->click();
        std::string ticked;
        // Builds a mask from the check marks in list order. Comparing whole strings catches an
        // attribute ticked by mistake as well as one left out.
        for (int i = 0; i < list->count(); ++i)
            ticked += list->item(i)->checkState() == Qt::Checked ? '1' : '0';
        QCOMPARE(ticked, mask);
    }
}

void SubsetSearchTest::refusesSettingsNoSubsetFits_data()
{
    QTest::addColumn<int>("minAttrs");
    QTest::addColumn<int>("maxAttrs");
    QTest::addColumn<QList<int>>("roles"); // per attribute from 1: 0 free, 1 required, 2 excluded
    QTest::addColumn<QString>("refusal");
    QTest::newRow("smallest above largest") << 3 << 2 << QList<int>{} << QStringLiteral("większa od największej");
    // Two required attributes cannot fit in a subset of at most one.
    QTest::newRow("more required than the largest") << 0 << 1 << QList<int>{1, 1} << QStringLiteral("Wymaganych");
    // Excluding 2 of the 13 attributes leaves 11, fewer than the smallest size of 12.
    QTest::newRow("too few left after exclusion")
        << 12 << 13 << QList<int>{2, 2} << QStringLiteral("Po wykluczeniu");
}

void SubsetSearchTest::refusesSettingsNoSubsetFits()
{
    QFETCH(int, minAttrs);
    QFETCH(int, maxAttrs);
    QFETCH(QList<int>, roles);
    QFETCH(QString, refusal);
    Session s;
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "maxAttrs")->setValue(maxAttrs);
    part<QSpinBox>(w, "minAttrs")->setValue(minAttrs);
    // The list may be shorter than the number of attributes; those beyond it keep their default
    // role. Its numbers serve directly as the box's indexes.
    for (int a = 0; a < roles.size(); ++a)
        w->findChild<QComboBox*>(QStringLiteral("role%1").arg(a + 1))->setCurrentIndex(roles[a]);
    QVERIFY(part<QLabel>(w, "count")->text().contains(refusal));
    QVERIFY(!part<QPushButton>(w, "start")->isEnabled());
    QString why;
    // plan gives the same reason as the label when asked directly, so a start that does not go
    // through the button is refused too.
    QVERIFY(!w->plan(&why));
    QVERIFY(why.contains(refusal));
}

void SubsetSearchTest::limitAndConfirmationAsTheBatchTool_data()
{
    QTest::addColumn<bool>("large"); // largeData, else wideData
    QTest::addColumn<int>("maxAttrs");
    // The row past the limit answers yes, so that its refusal cannot be mistaken for a declined
    // question.
    QTest::addColumn<bool>("answer"); // to the question, where one is asked
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("starts");
    // C(40, 0..20): 6.2e11 subsets, past the batch tool's 2^31.
    QTest::newRow("past the limit: refused") << false << 20 << true << false << false;
    // C(40, 1..10): 1.2e9 subsets of 1000 objects, hours of work.
    QTest::newRow("hours, declined") << true << 10 << false << true << false;
    QTest::newRow("hours, agreed") << true << 10 << true << true << true;
    // C(40, 1..3) is 40 + 780 + 9880 = 10,700 subsets of 60 objects.
    QTest::newRow("seconds: no question") << false << 3 << false << false << true;
}

void SubsetSearchTest::limitAndConfirmationAsTheBatchTool()
{
    QFETCH(bool, large);
    QFETCH(int, maxAttrs);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, starts);
    Session s(large ? largeData() : wideData());
    s.dialogs.confirmAnswer = answer;
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "minAttrs")->setValue(1);
    part<QSpinBox>(w, "maxAttrs")->setValue(maxAttrs);
    // Refused means stopped without a question. The declined row has asked = true and starts =
    // false, so it is not refused: its Start button stays enabled and no message is expected.
    const bool refused = !asked && !starts;
    QCOMPARE(part<QPushButton>(w, "start")->isEnabled(), !refused);
    QCOMPARE(part<QLabel>(w, "count")->text().contains(QStringLiteral("więcej niż 2")), refused);
    // Called directly because Start is disabled in the refused case, where the call must show one
    // message instead of starting.
    w->startOrStop();
    QCOMPARE(s.dialogs.questions.size(), asked ? 1 : 0);
    if (asked)
        QVERIFY2(s.dialogs.questions.front().contains(QStringLiteral("szacowany czas")),
                 qPrintable(s.dialogs.questions.front()));
    QCOMPARE(s.dialogs.infos.size(), refused ? 1 : 0);
    QCOMPARE(w->isRunning(), starts);
    // The agreed search would take hours, so it is ended here, before the session it works for
    // goes out of scope.
    if (w->isRunning())
        w->stopAndWait();
    QVERIFY(s.dialogs.errors.isEmpty());
}

void SubsetSearchTest::accuracySortsBestFirst()
{
    Session s;
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "minAttrs")->setValue(1);
    part<QSpinBox>(w, "maxAttrs")->setValue(2);
    part<QSpinBox>(w, "top")->setValue(30);
    QVERIFY(searchToEnd(w));
    auto* table = part<QTableView>(w, "table");
    QHeaderView* header = table->horizontalHeader();
    const int column = 1;
    QCOMPARE(table->model()->headerData(column, Qt::Horizontal).toString(), QStringLiteral("Dokładność"));
    // The middle of the column's header, in the coordinates of the header's viewport, which is the
    // widget that receives the mouse events.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    // Qt sorts a newly clicked column in ascending order unless the model asks for another initial
    // order. The checks below demand the opposite, the best accuracy at the top after one click.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    const auto accAt = [&](int row) {
        return w->rows()[std::size_t(table->model()->index(row, 0).data(SubsetRowsModel::kRowRole).toInt())].acc;
    };
    // The maximum is found from the rows themselves, so the check does not rely on the order the
    // search delivered them in.
    double most = 0;
    for (const SubsetRow& r : w->rows())
        most = std::max(most, r.acc);
    QCOMPARE(accAt(0), most);
    for (int row = 1; row < table->model()->rowCount(); ++row)
        QVERIFY(accAt(row - 1) >= accAt(row));
    // A second click turns it round.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    // Comparing the two ends is enough to tell the direction; equality is allowed because
    // accuracies may tie.
    QVERIFY(accAt(0) <= accAt(table->model()->rowCount() - 1));
}

void SubsetSearchTest::resultsNameTheirSettings_data()
{
    // Names the branch of the test that makes the change; a name with no branch of its own falls
    // through to loading another file.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("cleared"); // else kept and marked
    QTest::newRow("scaling and rule") << "evaluation" << false;
    QTest::newRow("the measure") << "measure" << false;
    QTest::newRow("the dialog's measure") << "dialog measure" << false;
    QTest::newRow("the window's size range") << "range" << false;
    QTest::newRow("another file") << "file" << true;
}

void SubsetSearchTest::resultsNameTheirSettings()
{
    QFETCH(QString, change);
    QFETCH(bool, cleared);
    Session s;
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "minAttrs")->setValue(1);
    part<QSpinBox>(w, "maxAttrs")->setValue(2);
    QVERIFY(searchToEnd(w));
    auto* resultsFor = part<QLabel>(w, "resultsFor");
    // Kept from before the change, as settingsText follows the current settings while the results
    // must go on naming those they were found with.
    const QString settings = w->settingsText();
    // Within this loop `part` is the text being looked for and hides the helper function of the
    // same name.
    for (const QString& part : {QStringLiteral("heart_disease.tab"), QStringLiteral("Kartezjańska"),
                                QStringLiteral("bez skalowania"), QStringLiteral("od 1 do 2 atrybutów"),
                                QStringLiteral("zbiór odniesienia: fold 1")})
        QVERIFY2(settings.contains(part), qPrintable(settings + " lacks " + part));
    QCOMPARE(resultsFor->text(), QStringLiteral("Wyniki dla: ") + settings);
    QCOMPARE(w->tableText().section('\n', 0, 0), QStringLiteral("Wyniki dla: ") + settings);
    // The CSV opens with the settings as a # line and has its column names on the second, so both
    // lines are compared at once.
    QCOMPARE(w->csvText().section('\n', 0, 1),
             QStringLiteral("# Wyniki dla: ") + settings + QStringLiteral("\nrank,accuracy,K,size,mask,attributes"));

    if (change == "evaluation") {
        s.dialogs.evaluationAnswer = EvaluationChoice{.scaling = brevold::Scaling::MinMax, .rule = brevold::Rule::Vote};
        evaluationItem(s)->trigger();
    } else if (change == "measure") {
        s.get<QComboBox>("cbOdleglosci")->setCurrentIndex(1);
    } else if (change == "dialog measure") {
        EvaluationChoice c;
        c.measure = brevold::Measure::Euclidean;
        s.dialogs.evaluationAnswer = c;
        evaluationItem(s)->trigger();
    } else if (change == "range") {
        part<QSpinBox>(w, "maxAttrs")->setValue(3);
    } else {
        QFile other(s.dir.filePath(QStringLiteral("inne.tab")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(wideData());
        // Closing writes out what is buffered, so that Button1 loads the complete file.
        other.close();
        s.get<QLineEdit>("eBazaWiedzy")->setText(other.fileName());
        s.button("Button1")->click();
    }
    QVERIFY(w->settingsText() != settings);
    if (change == "measure") // the label of the measure in force, not of the one before
        QVERIFY2(w->settingsText().contains(QStringLiteral("Miejska")), qPrintable(w->settingsText()));
    if (change == "dialog measure")
        QVERIFY2(w->settingsText().contains(QStringLiteral("Euklidesowa")), qPrintable(w->settingsText()));
    // Masks found on 13 attributes mean nothing for a file of 40, so the rows go, and with them
    // the label, the progress line and the bar. The other changes leave the data alone, and their
    // rows are kept and marked.
    if (cleared) {
        QVERIFY(w->rows().empty());
        QVERIFY(!resultsFor->isVisible());
        QCOMPARE(part<QLabel>(w, "rate")->text(), QString()); // the last search's line gone with its data
        QCOMPARE(part<QProgressBar>(w, "progress")->value(), 0);
        return;
    }
    QVERIFY(!w->rows().empty());
    QVERIFY2(resultsFor->text().startsWith(QStringLiteral("Wyniki dla: ") + settings), qPrintable(resultsFor->text()));
    QVERIFY2(resultsFor->text().contains(QStringLiteral("ustawienia są teraz inne")), qPrintable(resultsFor->text()));
    // The export still names the settings of the search, not those now in force.
    QCOMPARE(w->tableText().section('\n', 0, 0), QStringLiteral("Wyniki dla: ") + settings);
}

void SubsetSearchTest::newDealKeepsRolesAndRange()
{
    Session s;
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "minAttrs")->setValue(1);
    part<QSpinBox>(w, "maxAttrs")->setValue(3);
    w->findChild<QComboBox*>(QStringLiteral("role2"))->setCurrentIndex(1);
    w->findChild<QComboBox*>(QStringLiteral("role5"))->setCurrentIndex(2);
    QVERIFY(searchToEnd(w));
    QVERIFY(!part<QLabel>(w, "rate")->text().isEmpty());
    // The thread slider deals the file anew: the search's threads change, its choices stay.
    auto* slider = s.get<QSlider>("tbWatki");
    slider->setValue(slider->value() + 1);
    QCOMPARE(part<QSpinBox>(w, "minAttrs")->value(), 1);
    QCOMPARE(part<QSpinBox>(w, "maxAttrs")->value(), 3);
    // Attribute 2 must still be required (index 1), attribute 5 excluded (index 2) and the
    // remaining eleven free (index 0).
    for (int a = 1; a <= 13; ++a)
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("role%1").arg(a))->currentIndex(), a == 2 ? 1 : a == 5 ? 2 : 0);
    // The slider holds the exponent: position 0 is one thread, position 3 is eight.
    QCOMPARE(part<QLabel>(w, "threads")->text(), QString::number(1 << slider->value()));
    // Found on the other deal: gone, with the progress line.
    QVERIFY(w->rows().empty());
    QCOMPARE(part<QLabel>(w, "rate")->text(), QString());
    QCOMPARE(part<QProgressBar>(w, "progress")->value(), 0);
    // Opening the window again on the same deal keeps its results.
    QVERIFY(searchToEnd(w));
    // The item is chosen with the window already open and the deal unchanged, so this must bring
    // the window back without clearing its rows.
    searchItem(s)->trigger();
    QVERIFY(!w->rows().empty());
}

void SubsetSearchTest::referenceFoldFollowsTheMainWindowsRuns()
{
    Session s;
    s.get<QSlider>("tbPodzial")->setValue(3);
    SubsetSearchWindow* w = openSearch(s);
    // No run has left a reference set yet, so the window starts at fold 1; the run below moves it
    // to fold 3 without the user touching the field.
    QCOMPARE(part<QSpinBox>(w, "fold")->value(), 1);
    s.button("Button2")->click(); // leaves its last fold as the reference set
    QCOMPARE(part<QSpinBox>(w, "fold")->value(), 3);
    QVERIFY(w->settingsText().contains(QStringLiteral("zbiór odniesienia: fold 3 z 3")));
}

void SubsetSearchTest::evaluationSettingsWaitForTheSearch()
{
    Session s(wideData());
    SubsetSearchWindow* w = openSearch(s);
    QVERIFY(evaluationItem(s)->isEnabled());
    part<QSpinBox>(w, "minAttrs")->setValue(1);
    part<QSpinBox>(w, "maxAttrs")->setValue(5);
    part<QPushButton>(w, "start")->click();
    QVERIFY(w->isRunning());
    QVERIFY(!evaluationItem(s)->isEnabled());
    // Returns with the search ended and the main window released, so the next line can check the
    // item without waiting for events.
    w->stopAndWait();
    QVERIFY(evaluationItem(s)->isEnabled());
}

void SubsetSearchTest::keyboardLeavesTablesAndEnterSearches()
{
    Session s;
    SubsetSearchWindow* w = openSearch(s);
    w->activateWindow();
    // QApplication::focusWidget reports a widget only in the active window, so the focus checks
    // below need the activation to have taken effect.
    QVERIFY(QTest::qWaitForWindowActive(w, eventWaitMs()));
    QVERIFY(part<QPushButton>(w, "start")->isDefault());
    part<QSpinBox>(w, "maxAttrs")->setValue(2);
    for (const char* name : {"roles", "table"}) {
        auto* table = part<QAbstractItemView>(w, name);
        // With tab key navigation on, Tab would step from cell to cell and keep the keyboard in
        // the table.
        QVERIFY(!table->tabKeyNavigation());
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Tab);
        // Focus on a widget inside the table does not count as having left it, hence the second
        // condition.
        QVERIFY2(QApplication::focusWidget() != table && !table->isAncestorOf(QApplication::focusWidget()), name);
    }
    // Enter in a field that does not take it starts the search.
    auto* top = part<QSpinBox>(w, "top");
    top->setFocus();
    QTest::keyClick(top, Qt::Key_Return);
    // Both conditions are needed: before the search starts the window is not running either, and
    // rows can appear while it still runs.
    QVERIFY(QTest::qWaitFor([w] { return !w->rows().empty() && !w->isRunning(); },
                            brevold::test::hangGuardMs(std::chrono::minutes(10))));
}

void SubsetSearchTest::rankingChartNamesEveryBar()
{
    Session s;
    SubsetSearchWindow* w = openSearch(s);
    part<QSpinBox>(w, "minAttrs")->setValue(1);
    part<QSpinBox>(w, "maxAttrs")->setValue(4);
    auto* top = part<QSpinBox>(w, "top");
    QCOMPARE(top->maximum(), 10000); // as the batch tool's --top
    // Every subset of 1 to 4 of the 13 attributes, whatever the window's deal: each attribute
    // is met, and the counts (299 each) are no round number.
    top->setValue(10000);
    QVERIFY(searchToEnd(w));
    // 13 + 78 + 286 + 715 = 1092 subsets of one to four attributes. Each attribute is in 1 + 12 +
    // 66 + 220 = 299 of them.
    QCOMPARE(int(w->rows().size()), 1092);
    QChart* chart = part<QChartView>(w, "ranking")->chart();
    // value(0) gives null when the chart has no such axis, and the cast gives null for an axis of
    // another type, so the check below covers both.
    auto* names = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Vertical).value(0));
    auto* counts = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
    QVERIFY(names && counts);
    // Each attribute met among the best its own named bar.
    QSet<int> met;
    for (const SubsetRow& r : w->rows())
        for (int a = 0; a < int(r.mask.size()); ++a)
            if (r.mask[std::size_t(a)] == '1')
                met.insert(a);
    QCOMPARE(int(met.size()), 13);
    QCOMPARE(int(names->count()), int(met.size()));
    // At least 20 pixels of height for each bar, 260 for the 13 here, so that no name has to be
    // dropped for lack of room.
    QVERIFY(part<QChartView>(w, "ranking")->minimumHeight() >= int(met.size()) * 20);
    // Round ticks: a step of 1, 2 or 5 times a power of ten, from 0 to a multiple of it.
    const double step = counts->tickInterval();
    // Divides the step by its power of ten: a step of 50 has floor(1.699) = 1, and 50 / 10 = 5
    // passes. The small addition keeps an exact power of ten from falling to the one below through
    // rounding in log10.
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    QVERIFY2(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9,
             qPrintable(QString::number(step)));
    QCOMPARE(counts->min(), 0.0);
    QCOMPARE(std::fmod(counts->max(), step), 0.0);
    // At most ten steps on the axis: a maximum of 300 with a step of 50 would give six.
    QVERIFY(counts->max() / step <= 10);
}

void SubsetSearchTest::textsFitAndSayWhatTheSearchTakes()
{
    Session s(wideData());
    SubsetSearchWindow* w = openSearch(s);
    auto* takes = part<QLabel>(w, "takes");
    for (const QString& word : {QStringLiteral("skalowanie"), QStringLiteral("reguła"), QStringLiteral("protokół"),
                                QStringLiteral("powtórzenia")})
        QVERIFY2(takes->text().contains(word), qPrintable(takes->text()));
    QStringList labels;
    for (const QLabel* l : w->findChildren<QLabel*>())
        labels << l->text();
    QVERIFY(labels.contains(QStringLiteral("Liczba wątków:")));
    QVERIFY(labels.contains(QStringLiteral("Zbiór odniesienia:")));
    // A long search's progress line wraps within the panel, each duration whole.
    part<QSpinBox>(w, "minAttrs")->setValue(1);
    part<QSpinBox>(w, "maxAttrs")->setValue(5);
    part<QPushButton>(w, "start")->click();
    auto* rate = part<QLabel>(w, "rate");
    // The estimate of the time left makes the line longest, so the layout is measured once it is
    // there.
    QVERIFY(QTest::qWaitFor([rate] { return rate->text().contains(QStringLiteral("zostało")); },
                            brevold::test::hangGuardMs(std::chrono::minutes(2))));
    QVERIFY(rate->wordWrap());
    // Word wrapping does not break inside a word, so a piece too long for the label makes this
    // rectangle wider than the space it was given.
    const QRect needed = rate->fontMetrics().boundingRect(rate->contentsRect(), Qt::TextWordWrap, rate->text());
    QVERIFY2(needed.width() <= rate->contentsRect().width(), qPrintable(rate->text()));
    // A plain space in the remaining time would let the line break inside the duration, parting a
    // number from its unit.
    QVERIFY(!rate->text().section(QStringLiteral("zostało "), 1).contains(QLatin1Char(' ')));
    w->stopAndWait();
    // Each attribute's whole name in a tooltip, in the roles and in the results.
    auto* roles = part<QTableWidget>(w, "roles");
    for (int a = 0; a < roles->rowCount(); ++a)
        QCOMPARE(roles->item(a, 0)->toolTip(), roles->item(a, 0)->text());
    auto* table = part<QTableView>(w, "table");
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QModelIndex cell = table->model()->index(row, SubsetRowsModel::Attributes);
        // The tooltip may say more than the cell, but it must begin with the cell's full text.
        QVERIFY(cell.data(Qt::ToolTipRole).toString().startsWith(cell.data().toString()));
    }
}

QTEST_MAIN(SubsetSearchTest)
#include "subsetsearch_test.moc"
