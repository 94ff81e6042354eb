// The sequential strategies in the search window: the path, the ranked list and the size chart
// the batch tool gives for the same split and options, groups made in the role table, and a
// stop that keeps the path so far.
#include "searchparts.h"
#include "sizechart.h"

#include <QAbstractSeries>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>

#include <cmath>
#include <random>

using namespace windowtest;

namespace {

// The answer has to be set first: triggering the action makes the window ask its dialogs, and
// ScriptedDialogs returns whatever strategyAnswer holds at that moment. It stays set, so a later
// trigger would get the same answer again.
void chooseStrategy(Session& s, SubsetSearchWindow* w, const StrategyChoice& choice)
{
    s.dialogs.strategyAnswer = choice;
    part<QAction>(w, "strategyAction")->trigger();
}

// Rows of the role table (attributes from 1) selected, then one of its popup menu's items.
void selectAndTrigger(SubsetSearchWindow* w, const std::vector<int>& attrs, const char* action)
{
    auto* roles = part<QTableWidget>(w, "roles");
    // Rows are added to the selection one at a time below, so rows left from an earlier call would
    // join the new group unless they are cleared here.
    roles->clearSelection();
    // Select without a clearing flag keeps the rows already chosen, and attribute a sits in row a
    // - 1: {2, 3, 5} selects rows 1, 2 and 4.
    for (int a : attrs)
        roles->selectionModel()->select(roles->model()->index(a - 1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    part<QAction>(w, action)->trigger();
}

// A subset of a path, or of the sizes table, as both tools give it.
struct Subset {
    int size;
    double acc;
    int K;
    QString mask;
    // Empty where the score carries no deviation, which is kept apart from a deviation of zero.
    std::optional<double> sd;
    // The doubles are compared exactly, so the window's figures must equal the batch tool's
    // printed ones after parsing, with no allowance for rounding.
    bool operator==(const Subset&) const = default;
};

// A path step holds no size of its own, so the size is counted from the mask; the batch tool's
// reported size is thereby checked against the mask too.
QList<Subset> shownPath(const SubsetSearchWindow* w)
{
    QList<Subset> out;
    for (const brevold::PathStep& p : w->path())
        out.append({brevold::maskSize(p.mask), p.score.acc, p.score.K, QString::fromStdString(p.mask), p.score.sd});
    return out;
}

// An absent "sd" becomes an empty optional. Output that is not JSON, such as the error text
// batchOutput returns on failure, parses to a null document and ends as an empty list, so callers
// have to check that the list is not empty.
QList<Subset> batchPath(const QByteArray& json)
{
    QList<Subset> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json)["search"]["path"].toArray())
        out.append({v["size"].toInt(), v["accuracy"].toDouble(), v["K"].toInt(), v["mask"].toString(),
                    v["sd"].isUndefined() ? std::nullopt : std::optional<double>(v["sd"].toDouble())});
    return out;
}

// The rows of --format csv --sizes.
QList<Subset> batchSizes(const QByteArray& csv)
{
    QList<Subset> out;
    // Trimming removes the last newline, which would otherwise split off an empty row and fail the
    // field count below.
    QList<QByteArray> lines = csv.trimmed().split('\n');
    // takeFirst both checks the header and removes it, so the loop sees data rows only. Other
    // output, including an error text, gives an empty list.
    if (lines.isEmpty() || lines.takeFirst() != "size,accuracy,sd,K,mask")
        return out;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.split(',');
        // One malformed row discards the whole list, so a partly read table can't pass for a
        // shorter one.
        if (f.size() != 5)
            return {};
        // The deviation is the third column but the last member: "3,0.85,,5,1010010000000" becomes
        // size 3, accuracy 0.85, K 5, that mask and no deviation.
        out.append({f[0].toInt(), f[1].toDouble(), f[3].toInt(), QString::fromLatin1(f[4]),
                    f[2].isEmpty() ? std::nullopt : std::optional<double>(f[2].toDouble())});
    }
    return out;
}

QList<Subset> chartSizes(const SubsetSearchWindow* w)
{
    QList<Subset> out;
    for (const SizeBest& b : w->sizeChart().sizes())
        out.append({b.size, b.acc, b.K, QString::fromStdString(b.mask), b.sd});
    return out;
}

// The window's most objects, of its most attributes, the first three telling the two
// classes apart.
QByteArray widestData()
{
    const int objects = brevold::kMaxObjects;
    // A fixed seed gives the same data on each run with the same standard library.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    QByteArray out;
    for (int o = 0; o < objects; ++o) {
        // Classes alternate 1, 2, 1, 2, so they stay balanced to within one object.
        const int cls = 1 + o % 2;
        // The first three attributes are centred on 1.2 for class 1 and 2.4 for class 2, with
        // noise of deviation 1, so the classes overlap but can be told apart; the others are noise
        // around 0 whatever the class.
        for (int a = 0; a < brevold::kMaxAttrs; ++a)
            out += QByteArray::number(noise(rng) + (a < 3 ? 1.2 * cls : 0.0), 'f', 3) + ' ';
        out += QByteArray::number(cls) + '\n';
    }
    return out;
}

} // namespace

// Checks the window's sequential searches by running the same search twice, once through the
// window's controls and once through the batch tool, on a split the window saved, and comparing
// the results exactly. The tests that search or group each start their own Session, so no window
// state passes between them, while the dialog test builds its dialogs directly. Within a test,
// scripted answers are set before the action that asks for them, and the strategy is chosen before
// groups are made or a search is started.
class SequentialSearchTest : public QObject {
    Q_OBJECT

private slots:
    // Each Session closes its window when its test ends; by default the closing of the last window
    // can ask the application to quit while later tests still need their event loop.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void givesTheBatchToolsPathAndSizes_data();
    void givesTheBatchToolsPathAndSizes();
    void groupsComeFromTheRoleTable();
    void stopKeepsThePathSoFar();
    void sizeChartMarksTheBestAndCopiesItsTable();
    void strategyDialogShowsAndReturnsTheChoice();
};

// Each row turns on a different mix of options, so a mismatch points to the option involved. A
// double column can't hold "no tolerance", hence NaN; the 0.0 of the backward row is a real
// tolerance and is passed on to both tools.
void SequentialSearchTest::givesTheBatchToolsPathAndSizes_data()
{
    QTest::addColumn<int>("strategy");
    QTest::addColumn<double>("tol"); // NaN: none
    QTest::addColumn<bool>("protocolScore");
    QTest::addColumn<bool>("everyK");
    QTest::addColumn<bool>("grouped"); // attributes 2 and 3 one unit, attribute 4 required
    const double none = std::nan("");
    QTest::newRow("forward") << int(brevold::Strategy::Forward) << none << false << false << false;
    QTest::newRow("floating forward, every K") << int(brevold::Strategy::FloatingForward) << none << false << true
                                               << false;
    QTest::newRow("backward, tol") << int(brevold::Strategy::Backward) << 0.0 << false << false << false;
    QTest::newRow("floating backward, group, required") << int(brevold::Strategy::FloatingBackward) << none << false
                                                        << false << true;
    QTest::newRow("forward, 3-fold score") << int(brevold::Strategy::Forward) << none << true << false << false;
}

// Every option set in the window is mirrored by a batch argument, and both searches use the split
// file saved here. If only one side changes, the comparisons fail for a reason that has nothing to
// do with the search.
void SequentialSearchTest::givesTheBatchToolsPathAndSizes()
{
    QFETCH(int, strategy);
    QFETCH(double, tol);
    QFETCH(bool, protocolScore);
    QFETCH(bool, everyK);
    QFETCH(bool, grouped);
    Session s;
    if (protocolScore) {
        // The fold count is set before the split is saved, so that the file, the fold searched and
        // the --folds argument all agree on 3.
        s.get<QSlider>("tbPodzial")->setValue(3);
        s.dialogs.evaluationAnswer = EvaluationChoice{.protocol = brevold::Protocol::KFold};
        s.form->findChild<QAction*>(QStringLiteral("UstawieniaOceny1"))->trigger();
    }
    s.get<QLineEdit>("eK")->setText(QStringLiteral("3"));
    // Saved into the session's folder, which is also the batch tool's working directory, so the
    // bare name split.txt finds it there.
    s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("split.txt"));
    s.form->findChild<QAction*>(QStringLiteral("ZapiszPodzial1"))->trigger();
    const int folds = s.get<QSlider>("tbPodzial")->value();

    SubsetSearchWindow* w = openSearch(s);
    StrategyChoice choice{brevold::Strategy(strategy), std::nullopt, protocolScore};
    if (!std::isnan(tol))
        choice.tol = tol;
    chooseStrategy(s, w, choice);
    QCOMPARE(w->strategy(), choice);
    if (protocolScore)
        QVERIFY(!s.dialogs.strategyProtocol.isEmpty()); // the main window's protocol offered
    part<QRadioButton>(w, everyK ? "everyK" : "oneK")->setChecked(true);
    part<QSpinBox>(w, "fold")->setValue(folds); // the batch tool searches the last fold's sets
    // The output format is left out because the same arguments serve two runs, one for JSON and
    // one for CSV.
    QStringList args = {QStringLiteral("--split"), QStringLiteral("split.txt"), QStringLiteral("--folds"),
                        QString::number(folds), QStringLiteral("--k"), QStringLiteral("3"), QStringLiteral("--no-log"),
                        QStringLiteral("--search"), everyK ? QStringLiteral("every") : QStringLiteral("fixed"),
                        QStringLiteral("--strategy"),
                        QString::fromLatin1(brevold::strategyRow(choice.strategy).word.data()),
                        QStringLiteral("--top"), QStringLiteral("20")};
    if (choice.tol)
        args << QStringLiteral("--tol") << QString::number(*choice.tol);
    if (protocolScore)
        args << QStringLiteral("--protocol") << QStringLiteral("kfold");
    if (grouped) {
        // The first group made in the window is named "grupa 1", so the batch argument uses that
        // name for attributes 2 and 3. Index 1 of a role box is the required role, matching
        // --require 4.
        selectAndTrigger(w, {2, 3}, "groupAction");
        w->findChild<QComboBox*>(QStringLiteral("role4"))->setCurrentIndex(1);
        args << QStringLiteral("--group") << QStringLiteral("grupa 1=2,3") << QStringLiteral("--require")
             << QStringLiteral("4");
    }
    args << QStringLiteral("heart_disease.tab");
    QVERIFY(searchToEnd(w));
    QVERIFY2(s.dialogs.errors.isEmpty(), qPrintable(s.dialogs.errors.join('\n')));

    const QByteArray json = batchOutput(s, QStringList{QStringLiteral("--format"), QStringLiteral("json")} + args);
    const QList<Subset> expected = batchPath(json);
    // A failed batch run gives an empty path, and this stops the test there; the message shows the
    // start of the output, which is then the tool's error text.
    QVERIFY2(expected.size() > 2, json.left(500).constData());
    QCOMPARE(shownPath(w), expected);
    QCOMPARE(part<QTableWidget>(w, "path")->rowCount(), int(expected.size()));
    const QJsonArray top = QJsonDocument::fromJson(json)["search"]["top"].toArray();
    QCOMPARE(int(w->rows().size()), int(top.size()));
    // Compared by position, so the order of the ranked list has to agree as well as its contents.
    for (int i = 0; i < int(top.size()); ++i) {
        QCOMPARE(QString::fromStdString(w->rows()[std::size_t(i)].mask), top[i]["mask"].toString());
        QCOMPARE(w->rows()[std::size_t(i)].acc, top[i]["accuracy"].toDouble());
    }
    const QList<Subset> sizes =
        batchSizes(batchOutput(s, QStringList{QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--sizes")} + args));
    QVERIFY(!sizes.isEmpty());
    QCOMPARE(chartSizes(w), sizes);
    const QJsonValue pick = QJsonDocument::fromJson(json)["search"]["parsimonious"];
    QCOMPARE(w->sizeChart().pick(), std::optional<int>(pick["size"].toInt()));
    // The marked best is expected to have the size of the first subset in the ranked list.
    QCOMPARE(w->sizeChart().best(), std::optional<int>(top[0]["size"].toInt()));
    if (grouped)
        QVERIFY(std::all_of(expected.begin(), expected.end(), [](const Subset& p) {
            // Character i of a mask stands for attribute i + 1. "0111000000000" passes, having 2
            // and 3 together and 4 present; "0101000000000" fails, as it splits the group.
            return p.mask[1] == p.mask[2] && p.mask[3] == QLatin1Char('1');
        }));
}

void SequentialSearchTest::groupsComeFromTheRoleTable()
{
    Session s;
    SubsetSearchWindow* w = openSearch(s);
    auto* roles = part<QTableWidget>(w, "roles");
    // Taken before any grouping, to check later that ungrouping restores the plain name.
    const QString name2 = roles->item(1, 0)->text();
    chooseStrategy(s, w, {brevold::Strategy::Forward});
    selectAndTrigger(w, {2, 3, 5}, "groupAction");
    selectAndTrigger(w, {7, 8}, "groupAction");
    QCOMPARE(int(w->groups().size()), 2);
    QCOMPARE(w->groups()[0].attributes, (std::vector<int>{2, 3, 5}));
    QCOMPARE(w->groups()[1].attributes, (std::vector<int>{7, 8}));
    QVERIFY(roles->item(4, 0)->text().endsWith(QStringLiteral("[grupa 1]")));
    QVERIFY(roles->item(6, 0)->text().endsWith(QStringLiteral("[grupa 2]")));
    // An attribute grouped anew leaves its group; a group left with one attribute goes.
    selectAndTrigger(w, {5, 8}, "groupAction");
    // From {2, 3, 5} and {7, 8}, grouping 5 and 8 leaves {2, 3} and a lone 7. The lone 7 loses its
    // group, and {5, 8} comes after the group that remains, so the count is still two.
    QCOMPARE(int(w->groups().size()), 2);
    QCOMPARE(w->groups()[0].attributes, (std::vector<int>{2, 3}));
    QCOMPARE(w->groups()[1].attributes, (std::vector<int>{5, 8}));
    // Attribute 7 is in no group now, so its row must read as in the main window's list, with no
    // group suffix.
    QCOMPARE(roles->item(6, 0)->text(), s.form->findChild<QListWidget*>(QStringLiteral("lAtrybuty"))->item(6)->text());
    selectAndTrigger(w, {3}, "ungroupAction");
    // Taking 3 out of {2, 3} leaves 2 alone, which dissolves that group too; {5, 8} is the one
    // left.
    QCOMPARE(int(w->groups().size()), 1);
    QCOMPARE(roles->item(1, 0)->text(), name2);

    // A group only partly required, and groups with the exhaustive walk, start nothing.
    w->findChild<QComboBox*>(QStringLiteral("role5"))->setCurrentIndex(1);
    // Attribute 5 is now required but its partner 8 is not, while a group enters a subset only as
    // a whole.
    QVERIFY(!part<QPushButton>(w, "start")->isEnabled());
    QVERIFY(part<QLabel>(w, "count")->text().contains(QStringLiteral("wymagana jest tylko część")));
    w->findChild<QComboBox*>(QStringLiteral("role5"))->setCurrentIndex(0);
    QVERIFY(part<QPushButton>(w, "start")->isEnabled());
    // Switching the strategy leaves the groups in place, and it is the remaining {5, 8} that
    // blocks the start.
    chooseStrategy(s, w, {brevold::Strategy::Exhaustive});
    QVERIFY(!part<QPushButton>(w, "start")->isEnabled());
    QVERIFY(part<QLabel>(w, "count")->text().contains(QStringLiteral("tylko ze strategią sekwencyjną")));
}

// The stop is pressed in the middle of a real search, and the partial path is then checked against
// a complete batch search limited to the same length.
void SequentialSearchTest::stopKeepsThePathSoFar()
{
    // A forward path to 100 attributes takes thousands of its first steps' time.
    Session s(widestData());
    s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("split.txt"));
    s.form->findChild<QAction*>(QStringLiteral("ZapiszPodzial1"))->trigger();
    const int folds = s.get<QSlider>("tbPodzial")->value();
    SubsetSearchWindow* w = openSearch(s);
    chooseStrategy(s, w, {brevold::Strategy::Forward});
    part<QSpinBox>(w, "maxAttrs")->setValue(brevold::kMaxAttrs);
    part<QSpinBox>(w, "fold")->setValue(folds);
    part<QPushButton>(w, "start")->click();
    QVERIFY(w->isRunning());
    // At least two steps are awaited, so that there is a path to keep when the stop comes.
    QVERIFY(QTest::qWaitFor([w] { return w->path().size() >= 2; }, brevold::test::hangGuardMs(std::chrono::minutes(5))));
    // The same button that started the search stops it while it runs.
    part<QPushButton>(w, "start")->click();
    // The search need not have ended when the click returns, so the path is read only once the
    // window reports that it is no longer running.
    QVERIFY(QTest::qWaitFor([w] { return !w->isRunning(); }, brevold::test::hangGuardMs(std::chrono::minutes(5))));
    const QList<Subset> kept = shownPath(w);
    QVERIFY(kept.size() >= 2);
    // A path that reached full length would pass the later comparison without testing the stop at
    // all.
    QVERIFY2(kept.size() < brevold::kMaxAttrs, "the path ran to its end before the stop");
    QVERIFY(part<QLabel>(w, "resultsFor")->text().contains(QStringLiteral("ścieżka częściowa")));
    QVERIFY(!w->rows().empty());
    // The batch tool's path to as many attributes is what the window kept.
    const QByteArray json = batchOutput(
        s, {QStringLiteral("--split"), QStringLiteral("split.txt"), QStringLiteral("--folds"), QString::number(folds),
            QStringLiteral("--no-log"), QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--search"),
            QStringLiteral("fixed"), QStringLiteral("--strategy"), QStringLiteral("forward"), QStringLiteral("--max-attrs"),
            QString::number(kept.size()), QStringLiteral("heart_disease.tab")});
    // The number of steps can serve as --max-attrs because plain forward selection grows by one
    // attribute a step; a floating path, which may also drop attributes, would not allow this.
    QCOMPARE(kept, batchPath(json));
}

void SequentialSearchTest::sizeChartMarksTheBestAndCopiesItsTable()
{
    Session s;
    // Scoring by the 4-fold protocol is what gives each size a standard deviation; the deviation
    // series and the check of every sd below depend on it.
    s.get<QSlider>("tbPodzial")->setValue(4);
    s.dialogs.evaluationAnswer = EvaluationChoice{.protocol = brevold::Protocol::KFold};
    s.form->findChild<QAction*>(QStringLiteral("UstawieniaOceny1"))->trigger();
    SubsetSearchWindow* w = openSearch(s);
    chooseStrategy(s, w, {brevold::Strategy::FloatingForward, std::nullopt, true});
    QVERIFY(searchToEnd(w));
    const SizeChart& chart = w->sizeChart();
    // One entry for each size from 1 to the 13 attributes of the data.
    QCOMPARE(int(chart.sizes().size()), 13);
    QStringList names;
    for (QAbstractSeries* series : chart.chart()->series())
        names << series->name();
    // The order matters as well as the names, since the lists are compared item by item.
    QCOMPARE(names, (QStringList{QStringLiteral("± odchylenie standardowe"),
                                 QStringLiteral("Najlepszy danej liczby atrybutów"),
                                 QStringLiteral("Podzbiór oszczędny"),
                                 QStringLiteral("Najlepszy")}));
    for (const SizeBest& b : chart.sizes())
        QVERIFY(b.sd.has_value());
    part<QPushButton>(&chart, "KopiujTabele")->click();
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A header and 13 sizes; a final newline adds no line, because empty parts are skipped.
    QCOMPARE(int(lines.size()), 14);
    QCOMPARE(lines[0], QStringLiteral("Liczba atrybutów\tDokładność\tOdch. std.\tK\tAtrybuty"));
    QVERIFY(lines[1].startsWith(QStringLiteral("1\t")));
    // The name is given without an extension, and the file is then looked for as rozmiary.png, so
    // the chart has to add the extension itself.
    s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("rozmiary"));
    part<QPushButton>(&chart, "ZapiszPng")->click();
    QVERIFY(s.dialogs.errors.isEmpty());
    QFile png(s.dir.filePath(QStringLiteral("rozmiary.png")));
    QVERIFY(png.open(QIODevice::ReadOnly));
    // These eight bytes are the PNG signature, which shows that the file holds a PNG image and not
    // merely its name.
    QVERIFY(png.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
}

void SequentialSearchTest::strategyDialogShowsAndReturnsTheChoice()
{
    // Each member differs from a plain default, so a value the dialog failed to take over would
    // show. A negative tolerance is accepted for a backward search.
    const StrategyChoice backward{brevold::Strategy::Backward, -0.01, true};
    StrategyDialog dialog(backward, QStringLiteral("k-krotna, 4 foldów"));
    QVERIFY(dialog.choice() == backward);
    auto* strategy = part<QComboBox>(&dialog, "strategy");
    auto* useTol = part<QCheckBox>(&dialog, "useTol");
    auto* tol = part<QDoubleSpinBox>(&dialog, "tol");
    // The box has one item per strategy, and the tests below use a strategy's enum value as its
    // index, so the items must keep the order of the enum.
    QCOMPARE(strategy->count(), int(brevold::kStrategies.size()));
    QVERIFY(useTol->isEnabled() && tol->isEnabled());
    // Forward, a negative tolerance is refused as the batch tool refuses it.
    strategy->setCurrentIndex(int(brevold::Strategy::Forward));
    // The -0.01 carried over from the backward choice is raised to 0.0 instead of being dropped: a
    // tolerance is still in use.
    QCOMPARE(dialog.choice().tol, std::optional<double>(0.0));
    // The exhaustive walk takes no tolerance.
    strategy->setCurrentIndex(int(brevold::Strategy::Exhaustive));
    QVERIFY(!useTol->isEnabled());
    // Here the tolerance is absent altogether, not zero, while the protocol score chosen at the
    // start survives both changes of strategy.
    QVERIFY(dialog.choice() == (StrategyChoice{brevold::Strategy::Exhaustive, std::nullopt, true}));
    // Without a protocol of folds or leave-one-out, the score stays the reference fold's.
    StrategyDialog plain(backward, QString());
    // An empty protocol name means there is none to offer. The choice passed in asks for the
    // protocol score, yet the dialog must return false for it.
    QVERIFY(!part<QRadioButton>(&plain, "protocolScore")->isEnabled());
    QVERIFY(!plain.choice().protocolScore);
}

// The macro creates the QApplication that the widgets need and runs the slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(SequentialSearchTest)
#include "sequentialsearch_test.moc"
