// The search over attribute subsets in its own window: the same ranked list as the batch tool,
// a stop that keeps what was found, and the attributes of a row ticked in the main window.
#include "classifier/evaluate.h"
#include "crossval/assembly.h"
#include "session.h"
#include "subsetsearchwindow.h"

#include <QAction>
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
#include <QTableWidget>
#include <QTimer>

#include <random>

using namespace windowtest;

namespace {

QAction* searchItem(const Session& s)
{
    return s.form->findChild<QAction*>(QStringLiteral("PrzeszukiwaniePodzbiorow1"));
}

SubsetSearchWindow* openSearch(const Session& s)
{
    searchItem(s)->trigger();
    return s.form->findChild<SubsetSearchWindow*>();
}

template <class T>
T* part(const SubsetSearchWindow* w, const char* name)
{
    T* p = w->findChild<T*>(QLatin1String(name));
    if (!p)
        throw std::runtime_error(std::string("no part ") + name);
    return p;
}

bool searchToEnd(SubsetSearchWindow* w)
{
    part<QPushButton>(w, "start")->click();
    return QTest::qWaitFor([w] { return !w->isRunning(); }, brevold::test::hangGuardMs(std::chrono::minutes(10)));
}

// The batch tool's search.top for the same split, as (accuracy, K, mask).
struct Ranked {
    double acc;
    int K;
    QString mask;
    bool operator==(const Ranked&) const = default;
};

QList<Ranked> batchTop(const Session& s, const QStringList& args)
{
    const QByteArray out = batchOutput(s, args);
    QList<Ranked> ranked;
    const QJsonArray top = QJsonDocument::fromJson(out)["search"]["top"].toArray();
    if (top.isEmpty())
        qWarning() << out.left(2000);
    for (const QJsonValue& v : top)
        ranked.append({v["accuracy"].toDouble(), v["K"].toInt(), v["mask"].toString()});
    return ranked;
}

// 60 objects of 40 attributes, two classes told apart by the first three: more attributes than
// the whole walk takes, so only a range can be searched.
QByteArray wideData()
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    QByteArray out;
    for (int o = 0; o < 60; ++o) {
        const int cls = 1 + o % 2;
        for (int a = 0; a < 40; ++a)
            out += QByteArray::number(noise(rng) + (a < 3 ? 1.5 * cls : 0.0), 'f', 3) + ' ';
        out += QByteArray::number(cls) + '\n';
    }
    return out;
}

} // namespace

class SubsetSearchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void itemFollowsDataAndRuns();
    void heldWhileTheMainWindowRuns();
    void givesTheBatchToolsRankedList_data();
    void givesTheBatchToolsRankedList();
    void stopKeepsTheBestSoFar();
    void tickMarksExactlyTheRowsAttributes();
    void refusesSettingsNoSubsetFits_data();
    void refusesSettingsNoSubsetFits();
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
    part<QPushButton>(w, "start")->click();
    QVERIFY(w->isRunning()); // until the window's timer finds it ended
    QVERIFY(!s.button("Button2")->isEnabled());
    QVERIFY(!searchItem(s)->isEnabled());
    QVERIFY(QTest::qWaitFor([w] { return !w->isRunning(); }, brevold::test::hangGuardMs(std::chrono::minutes(10))));
    QVERIFY(s.button("Button2")->isEnabled());
    QVERIFY(searchItem(s)->isEnabled());
}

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
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (s.button("Button3")->Tag != 1)
            return;
        ++looks;
        if (start->isEnabled())
            startedDuringSweep = true;
        w->startOrStop();
        startedDuringSweep = startedDuringSweep || w->isRunning();
    });
    probe.start();
    const QStringList before = withoutDurations((s.button("Button3")->click(), s.log()->lines()));
    probe.stop();
    QVERIFY(looks > 0);
    QVERIFY(!startedDuringSweep);
    QVERIFY(start->isEnabled());
    // The same sweep again without the window's attempts gives the same report.
    s.button("Button3")->click();
    QCOMPARE(withoutDurations(s.log()->lines()), before);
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
    QTest::newRow("every K, sizes 2..2, 10 best, 4 required") << true << 2 << 2 << 10 << 4 << false;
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
        s.dialogs.evaluationAnswer = EvaluationChoice{brevold::Scaling::MinMax, brevold::Rule::Vote};
        s.form->findChild<QAction*>(QStringLiteral("UstawieniaOceny1"))->trigger();
    }
    s.get<QLineEdit>("eK")->setText(QStringLiteral("3"));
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
        w->findChild<QComboBox*>(QStringLiteral("role%1").arg(required))->setCurrentIndex(1);
        args << QStringLiteral("--require") << QString::number(required);
    }
    if (scaled)
        args << QStringLiteral("--scale") << QStringLiteral("minmax") << QStringLiteral("--rule") << QStringLiteral("vote");
    args << QStringLiteral("heart_disease.tab");
    QVERIFY(searchToEnd(w));
    QVERIFY(s.dialogs.errors.isEmpty());

    const QList<Ranked> expected = batchTop(s, args);
    QCOMPARE(int(expected.size()), top);
    QList<Ranked> shown;
    for (const SubsetRow& r : w->rows())
        shown.append({r.acc, r.K, QString::fromStdString(r.mask)});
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
    QVERIFY(w->isRunning());
    part<QPushButton>(w, "start")->click(); // Stop
    QVERIFY(QTest::qWaitFor([w] { return !w->isRunning(); }, brevold::test::hangGuardMs(std::chrono::minutes(5))));
    QVERIFY(s.dialogs.errors.isEmpty());
    QCOMPARE(int(w->rows().size()), 10);
    QVERIFY(part<QProgressBar>(w, "progress")->value() < 1000);
    // Each kept subset's accuracy is that of its mask evaluated alone on the searched sets.
    brevold::Workspace& ws = const_cast<brevold::Workspace&>(s.form->workspace());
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
    auto* table = part<QTableWidget>(w, "table");
    auto* list = s.get<QListWidget>("lAtrybuty");
    for (int row : {0, int(w->rows().size()) - 1}) {
        table->selectRow(row);
        const std::string mask = w->rows()[std::size_t(table->item(row, 0)->data(Qt::UserRole + 1).toInt())].mask;
        part<QPushButton>(w, "tick")->click();
        std::string ticked;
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
    QTest::newRow("more required than the largest") << 0 << 1 << QList<int>{1, 1} << QStringLiteral("Wymaganych");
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
    for (int a = 0; a < roles.size(); ++a)
        w->findChild<QComboBox*>(QStringLiteral("role%1").arg(a + 1))->setCurrentIndex(roles[a]);
    QVERIFY(part<QLabel>(w, "count")->text().contains(refusal));
    QVERIFY(!part<QPushButton>(w, "start")->isEnabled());
    QString why;
    QVERIFY(!w->plan(&why));
    QVERIFY(why.contains(refusal));
}

QTEST_MAIN(SubsetSearchTest)
#include "subsetsearch_test.moc"
