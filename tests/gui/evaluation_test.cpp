// The window's evaluation settings (scaling, rule, protocol, stratified dealing, repeats): the
// window logs what the batch tool prints with the same options, names the settings in its
// status bar and log, and shows the confusion matrix of a fixed-K run.
#include "accuracychart.h"
#include "confusionwindow.h"
#include "session.h"

#include <QAction>
#include <QAreaSeries>
#include <QCheckBox>
#include <QChart>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLineSeries>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>

using namespace windowtest;

namespace {

// The seed of the split in force, as the status bar names it.
QString seedOf(const Session& s)
{
    // Without a match captured(1) is an empty string, so a split that did not come from a seed
    // yields no digits. Callers that pass the result on as a seed should check it first.
    return QRegularExpression(QStringLiteral("ziarno (\\d+)")).match(s.status()).captured(1);
}

// Plays the user's visit to the settings dialog. The answer has to be stored before the action is
// triggered, because the window reads it while handling the action. It stays stored afterwards, so
// a test can read it back from s.dialogs.
void choose(Session& s, const EvaluationChoice& c)
{
    s.dialogs.evaluationAnswer = c;
    trigger(s, "UstawieniaOceny1");
}

// The measure is left at nullopt, which means the combo box's measure stays in force. The default
// arguments, unstratified and one repeat, are also what the dialog reports under leave-one-out,
// and dialogGreysWhatLeaveOneOutIgnores relies on that.
EvaluationChoice choice(brevold::Scaling scaling, brevold::Rule rule, brevold::Protocol protocol, bool stratify = false,
                        int repeat = 1)
{
    return EvaluationChoice{scaling, rule, protocol, stratify, repeat, std::nullopt};
}

// Works on its own copy, so it can wrap a temporary from choice() and leaves the caller's settings
// as they were.
EvaluationChoice withMeasure(EvaluationChoice c, brevold::Measure m)
{
    c.measure = m;
    return c;
}

} // namespace

// Lets QTest keep an EvaluationChoice in a data column and hand it back through QFETCH. The macro
// specialises a global Qt template, so it stands outside the unnamed namespace and ahead of the
// first addColumn.
Q_DECLARE_METATYPE(EvaluationChoice)

class EvaluationTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this once before the other tests. Several of them open and close a window of
    // their own in one process, and closing the last window would otherwise ask the application to
    // quit while tests are still to come.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void logsWhatTheBatchToolPrints_data();
    void logsWhatTheBatchToolPrints();
    void statusAndLogNameTheSettings();
    void comboBoxAndDialogTakeTurnsWithTheMeasure();
    void dialogShowsAndReturnsTheSettings();
    void dialogGreysWhatLeaveOneOutIgnores();
    void reportsClaimOnlyWhatApplies_data();
    void reportsClaimOnlyWhatApplies();
    void statusBarKeepsTheSettingsInForce();
    void repeatsNeedARandomSplit();
    void repeatedSweepDrawsItsBand();
    void confusionWindowHoldsTheSummedMatrix();
};

// Each row states one evaluation twice, as the dialog's answer and as command line options, and
// the two must be kept in step. An option missing from batchArgs relies on the batch tool's
// default: the "three repeats, sum" row passes no --rule, yet expects Rule::Sum.
void EvaluationTest::logsWhatTheBatchToolPrints_data()
{
    using brevold::Protocol;
    using brevold::Rule;
    using brevold::Scaling;
    // The column types have to be the very types named in QFETCH, or the test aborts. The plain
    // literals in the rows become QString on the way in.
    QTest::addColumn<EvaluationChoice>("how");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("batchArgs");
    QTest::newRow("vote, min-max, k-fold")
        << choice(Scaling::MinMax, Rule::Vote, Protocol::KFold) << "Button2"
        << QStringList{"--k", "5", "--rule", "vote", "--scale", "minmax", "--protocol", "kfold"};
    // The test does not touch the K field, so the 5 given to --k in the Button2 rows has to be the
    // value the window starts with.
    QTest::newRow("weighted, z-score, leave-one-out")
        << choice(Scaling::ZScore, Rule::Weighted, Protocol::LeaveOneOut) << "Button2"
        << QStringList{"--k", "5", "--rule", "weighted", "--scale", "zscore", "--protocol", "loo"};
    QTest::newRow("sweep, vote, stratified")
        << choice(Scaling::None, Rule::Vote, Protocol::ReferenceFold, true) << "Button3"
        << QStringList{"--sweep", "--rule", "vote", "--stratify"};
    QTest::newRow("three repeats, sum") << choice(Scaling::None, Rule::Sum, Protocol::ReferenceFold, false, 3)
                                        << "Button2" << QStringList{"--k", "5", "--repeat", "3"};
    QTest::newRow("two repeated sweeps, stratified")
        << choice(Scaling::None, Rule::Sum, Protocol::ReferenceFold, true, 2) << "Button3"
        << QStringList{"--sweep", "--repeat", "2", "--stratify"};
    // The dialog's measures, which the combo box does not offer.
    QTest::newRow("Euclidean, weighted")
        << withMeasure(choice(Scaling::None, Rule::Weighted, Protocol::ReferenceFold), brevold::Measure::Euclidean)
        << "Button2" << QStringList{"--k", "5", "--rule", "weighted", "--distance", "euclidean"};
    QTest::newRow("Chebyshev sweep, z-score, leave-one-out")
        << withMeasure(choice(Scaling::ZScore, Rule::Sum, Protocol::LeaveOneOut), brevold::Measure::Chebyshev)
        << "Button3" << QStringList{"--sweep", "--scale", "zscore", "--protocol", "loo", "--distance", "chebyshev"};
}

// Runs the window first, then the batch tool on the same seed and options, and compares the two
// reports line by line. A change to the wording of one report therefore has to be made in the
// other too.
void EvaluationTest::logsWhatTheBatchToolPrints()
{
    QFETCH(EvaluationChoice, how);
    QFETCH(QString, button);
    QFETCH(QStringList, batchArgs);
    Session s;
    choose(s, how);
    // Read after the settings are chosen, so that it is the seed of the split the run will use.
    // Nothing between here and the batch call may deal again, or the two reports would describe
    // different folds.
    const QString seed = seedOf(s);
    QVERIFY(!seed.isEmpty());
    // The run is over when click() returns, which is why the log can be read on the next line
    // without waiting.
    s.button(qPrintable(button))->click();
    // Running times differ from run to run, so they are stripped from both reports before the
    // comparison.
    QStringList window = withoutDurations(s.log()->lines());
    QVERIFY(!window.isEmpty());
    // takeFirst also removes the line, which the batch report does not have. Each row differs from
    // the default in some setting, so the line is there to take; under the default settings the
    // log starts without it.
    QCOMPARE(window.takeFirst(), QStringLiteral("Ocena: ") + evaluationText(how));
    // The same deal from the same seed: the window's load and the batch tool's deal alike.
    const QStringList batch = withoutDurations(
        batchReport(s, QStringList{"--seed", seed} + batchArgs + QStringList{"heart_disease.tab"}));
    QCOMPARE(window, batch);
}

// The default settings are silent: evaluationText gives an empty string for them, so the status
// gets no "; ocena: " part and the log no "Ocena: " line.
void EvaluationTest::statusAndLogNameTheSettings()
{
    Session s;
    const QString plain = s.status();
    choose(s, choice(brevold::Scaling::MinMax, brevold::Rule::Vote, brevold::Protocol::KFold));
    QCOMPARE(s.status(), plain + QStringLiteral("; ocena: skalowanie min-max, głosowanie, walidacja k-krotna"));
    // Back to the default: the status and the log as they always were.
    choose(s, EvaluationChoice{});
    // The plain status includes the seed, so this equality also shows that neither change of
    // settings drew a new split.
    QCOMPARE(s.status(), plain);
    s.button("Button2")->click();
    // value(0) gives an empty string for an empty log, so a run that logged nothing fails here
    // instead of reading past the list's end.
    QVERIFY(s.log()->lines().value(0).startsWith(QStringLiteral("Liczba obiektów")));
    QVERIFY(evaluationText(EvaluationChoice{}).isEmpty());
}

// The combo box keeps its two items; the measure in force is the last one chosen, in the combo
// box or in the dialog, and the status names the dialog's.
void EvaluationTest::comboBoxAndDialogTakeTurnsWithTheMeasure()
{
    Session s;
    const QString plain = s.status();
    auto* combo = s.get<QComboBox>("cbOdleglosci");
    // Starting from item 1 matters further down: setCurrentIndex(0) is then a real change that the
    // window hears of. Selecting the item already shown would emit no change signal, and the
    // dialog's measure would stay in force.
    combo->setCurrentIndex(1);
    choose(s, withMeasure(EvaluationChoice{}, brevold::Measure::Chebyshev));
    QVERIFY(s.form->distance() == brevold::Measure::Chebyshev);
    QCOMPARE(combo->count(), 2);
    // The combo box still shows item 1 although Chebyshev is in force; only the status tells the
    // user so.
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(s.status(), plain + QStringLiteral("; ocena: odległość Czebyszewa"));
    combo->setCurrentIndex(0);
    QVERIFY(s.form->distance() == brevold::Measure::Cartesian);
    QCOMPARE(s.status(), plain);
    // The dialog's measure dropped in the dialog: the combo box's is in force again.
    choose(s, withMeasure(EvaluationChoice{}, brevold::Measure::Euclidean));
    QVERIFY(s.form->distance() == brevold::Measure::Euclidean);
    // The default choice carries no measure, so the combo box decides again. It was left at item
    // 0, hence Cartesian and not the Euclidean of the previous answer.
    choose(s, EvaluationChoice{});
    QVERIFY(s.form->distance() == brevold::Measure::Cartesian);
    QCOMPARE(s.status(), plain);
}

// Checks both directions: settings passed to the constructor appear in the controls, and edits to
// the controls appear in choice(). The values all differ from the defaults, so a control that was
// not filled in would show.
void EvaluationTest::dialogShowsAndReturnsTheSettings()
{
    const EvaluationChoice c =
        choice(brevold::Scaling::ZScore, brevold::Rule::Weighted, brevold::Protocol::KFold, true, 7);
    EvaluationDialog dialog(c);
    // Row 2 of this list stands for z-score, as row 1 of the rule list below stands for Vote.
    // Reordering either list breaks the numbers used here.
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("scaling"))->currentIndex(), 2);
    QCOMPARE(dialog.findChild<QSpinBox*>(QStringLiteral("repeat"))->value(), 7);
    QVERIFY(dialog.choice() == c);
    dialog.findChild<QComboBox*>(QStringLiteral("rule"))->setCurrentIndex(1);
    dialog.findChild<QCheckBox*>(QStringLiteral("stratify"))->setChecked(false);
    QVERIFY(dialog.choice().rule == brevold::Rule::Vote);
    QVERIFY(!dialog.choice().stratify);
    // The measures the combo box does not offer, after the combo box's own.
    auto* measure = dialog.findChild<QComboBox*>(QStringLiteral("measure"));
    QCOMPARE(measure->currentIndex(), 0);
    // Row 0 means no measure of the dialog's own: choice() then returns an empty optional, not the
    // combo box's current measure.
    QVERIFY(!dialog.choice().measure);
    QCOMPARE(measure->count(), 3);
    QCOMPARE(measure->itemText(1), QStringLiteral("Euklidesowa"));
    QCOMPARE(measure->itemText(2), QStringLiteral("Czebyszewa"));
    measure->setCurrentIndex(2);
    QVERIFY(dialog.choice().measure == brevold::Measure::Chebyshev);
    // The round trip for the measure: row 2 gives Chebyshev, and a new dialog opened on that
    // answer selects row 2 again.
    EvaluationDialog again(dialog.choice());
    QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("measure"))->currentIndex(), 2);
}

// Leave-one-out deals no folds, so stratifying and repeating have no effect there. The dialog
// disables both controls and leaves them out of its answer, yet keeps their contents for a later
// change of protocol.
void EvaluationTest::dialogGreysWhatLeaveOneOutIgnores()
{
    EvaluationDialog dialog(choice(brevold::Scaling::None, brevold::Rule::Sum, brevold::Protocol::KFold, true, 10));
    auto* protocol = dialog.findChild<QComboBox*>(QStringLiteral("protocol"));
    auto* stratify = dialog.findChild<QCheckBox*>(QStringLiteral("stratify"));
    auto* repeat = dialog.findChild<QSpinBox*>(QStringLiteral("repeat"));
    QVERIFY(stratify->isEnabled() && repeat->isEnabled());
    // The cast works because the rows of the protocol list are in the order of the enum's values;
    // a new protocol has to be inserted at the same place in both.
    protocol->setCurrentIndex(int(brevold::Protocol::LeaveOneOut));
    QVERIFY(!stratify->isEnabled());
    QVERIFY(!repeat->isEnabled());
    // The controls still hold true and 10, but the answer says false and 1, the defaults of
    // choice(). Back under ReferenceFold the same controls yield true and 10 again.
    QVERIFY(dialog.choice() == choice(brevold::Scaling::None, brevold::Rule::Sum, brevold::Protocol::LeaveOneOut));
    // Back to a protocol that deals folds: the greyed settings as they were.
    protocol->setCurrentIndex(int(brevold::Protocol::ReferenceFold));
    QVERIFY(stratify->isEnabled() && repeat->isEnabled());
    QVERIFY(dialog.choice() ==
            choice(brevold::Scaling::None, brevold::Rule::Sum, brevold::Protocol::ReferenceFold, true, 10));
}

void EvaluationTest::reportsClaimOnlyWhatApplies_data()
{
    using brevold::Protocol;
    QTest::addColumn<EvaluationChoice>("chosen"); // as the dialog's answer
    QTest::addColumn<QString>("claimed");         // the report's first line
    QTest::addColumn<int>("repeats");             // the report's blocks "Powtórzenie i z R, ziarno …"
    // Stratifying and the 10 repeats are asked for but do not apply, so the first line names the
    // protocol alone and no repeat block is expected.
    QTest::newRow("leave-one-out, stratified, 10 repeats")
        << choice(brevold::Scaling::None, brevold::Rule::Sum, Protocol::LeaveOneOut, true, 10)
        << "Ocena: walidacja leave-one-out" << 0;
    QTest::newRow("k-fold, stratified, 2 repeats")
        << choice(brevold::Scaling::None, brevold::Rule::Sum, Protocol::KFold, true, 2)
        << "Ocena: walidacja k-krotna, foldy warstwowe, powtórzeń: 2" << 2;
}

// The part after "Ocena: " must equal the part of the status after "; ocena: ", so for the first
// row both sides come to "walidacja leave-one-out". Status and report are thus held to one
// wording.
void EvaluationTest::reportsClaimOnlyWhatApplies()
{
    QFETCH(EvaluationChoice, chosen);
    QFETCH(QString, claimed);
    QFETCH(int, repeats);
    Session s;
    choose(s, chosen);
    // The status bar names the same settings as the report.
    QCOMPARE(s.status().section(QStringLiteral("; ocena: "), 1), claimed.section(QStringLiteral("Ocena: "), 1));
    s.button("Button2")->click();
    const QStringList lines = s.log()->lines();
    QCOMPARE(lines.value(0), claimed);
    // The pattern is anchored at the start of the line, so a line that merely mentions a repeat is
    // not counted. Two repeats should give exactly two such headings, and leave-one-out none.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Powtórzenie \\d+ z \\d+, ziarno "))).size(), repeats);
}

// Follows one set of settings through three states of the bar: too narrow for the text, wide
// enough, and taken over by a sweep's progress. The tooltip is the same in the first and the last.
void EvaluationTest::statusBarKeepsTheSettingsInForce()
{
    Session s;
    choose(s, choice(brevold::Scaling::ZScore, brevold::Rule::Weighted, brevold::Protocol::KFold, true, 2));
    QStatusBar* bar = s.form->statusBar();
    const QString whole = QStringLiteral("Podział: losowy, ziarno %1; ocena: ").arg(seedOf(s)) +
                          evaluationText(s.dialogs.evaluationAnswer.value());
    // Too long for the bar at the window's opening width: cut with a mark, whole in the tooltip.
    QVERIFY2(s.status().endsWith(QChar(0x2026)), qPrintable(s.status()));
    // chopped(1) drops the ellipsis; what remains has to be an unaltered beginning of the full
    // text.
    QVERIFY(whole.startsWith(s.status().chopped(1)));
    QVERIFY(bar->fontMetrics().horizontalAdvance(s.status()) < bar->width());
    const QStringList tip = {QStringLiteral("Podział: losowy, ziarno %1").arg(seedOf(s)),
                             QStringLiteral("Skalowanie atrybutów: z-score"),
                             QStringLiteral("Reguła klasyfikacji: głosowanie ważone 1/d"),
                             QStringLiteral("Walidacja: k-krotna (fold klasyfikowany)"),
                             QStringLiteral("Foldy warstwowe: tak"), QStringLiteral("Powtórzenia (losowania): 2")};
    QCOMPARE(bar->toolTip().split(QLatin1Char('\n')), tip);
    // A wider window shows it whole.
    s.form->resize(1600, s.form->height());
    // The new width reaches the status bar through queued events, so they have to be handled
    // before the text is read.
    QCoreApplication::processEvents();
    QCOMPARE(s.status(), whole);
    // A sweep's progress takes the text; the tooltip keeps the settings.
    s.button("Button3")->click();
    QVERIFY2(s.status().startsWith(QStringLiteral("Czas pracy: ")), qPrintable(s.status()));
    QCOMPARE(bar->toolTip().split(QLatin1Char('\n')), tip);
}

// A split saved and then loaded again comes from a file, not from a seed, so there is nothing to
// draw a second repeat from. Asking for two repeats must end in one message and no run at all.
void EvaluationTest::repeatsNeedARandomSplit()
{
    Session s;
    // Saving comes first because the load needs a valid split file to read, and the window's own
    // split is the simplest source.
    s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("podzial.txt"));
    trigger(s, "ZapiszPodzial1");
    s.dialogs.openAnswer = s.dialogs.saveAnswer;
    trigger(s, "WczytajPodzial1");
    choose(s, choice(brevold::Scaling::None, brevold::Rule::Sum, brevold::Protocol::ReferenceFold, false, 2));
    s.button("Button2")->click();
    // The size is checked before front() is called, since front() on an empty list is undefined.
    // QCOMPARE leaves the test when it fails, so the next line runs only with an entry present.
    QCOMPARE(s.dialogs.infos.size(), 1);
    QVERIFY(s.dialogs.infos.front().startsWith(QStringLiteral("Powtórzenia")));
    QVERIFY(s.log()->lines().isEmpty());
}

void EvaluationTest::repeatedSweepDrawsItsBand()
{
    Session s;
    choose(s, choice(brevold::Scaling::None, brevold::Rule::Sum, brevold::Protocol::ReferenceFold, false, 3));
    s.button("Button3")->click();
    trigger(s, "WykresDokladnosci1");
    auto* chart = s.form->findChild<AccuracyChart*>();
    QVERIFY(chart);
    QStringList names;
    QAreaSeries* band = nullptr;
    // Gathers the names and finds the band by its type, so the test does not depend on the order
    // in which the chart adds its series. Without an area series band stays null.
    for (QAbstractSeries* series : chart->chart()->series()) {
        names << series->name();
        if (auto* a = qobject_cast<QAreaSeries*>(series))
            band = a;
    }
    QVERIFY(names.contains(QStringLiteral("Średnia powtórzeń")));
    QVERIFY(band);
    // Each K's band spans the mean plus and minus one deviation: never upside down.
    const QList<QPointF> upper = band->upperSeries()->points(), lower = band->lowerSeries()->points();
    // Equal sizes keep lower[i] within range in the loop, and the check for an empty list stops
    // the loop from passing without having compared anything.
    QCOMPARE(upper.size(), lower.size());
    QVERIFY(!upper.isEmpty());
    for (qsizetype i = 0; i < upper.size(); ++i)
        QVERIFY(upper[i].y() >= lower[i].y());
}

// The action is disabled until a fixed-K run has produced a matrix. The window's table is then
// compared cell by cell with the JSON of a batch run on the same seed, K and settings.
void EvaluationTest::confusionWindowHoldsTheSummedMatrix()
{
    Session s;
    QAction* item = s.form->findChild<QAction*>(QStringLiteral("MacierzPomylek1"));
    QVERIFY(item && !item->isEnabled());
    choose(s, choice(brevold::Scaling::MinMax, brevold::Rule::Vote, brevold::Protocol::KFold));
    const QString seed = seedOf(s);
    // 3 differs from the value the field starts with, so the comparison also shows that the run
    // took K from the field.
    s.get<QLineEdit>("eK")->setText(QStringLiteral("3"));
    s.button("Button2")->click();
    QVERIFY(item->isEnabled());
    item->trigger();
    auto* w = s.form->findChild<ConfusionWindow*>();
    QVERIFY(w && w->isVisible());

    const QJsonObject run = QJsonDocument::fromJson(batchOutput(
        s, {"--seed", seed, "--k", "3", "--rule", "vote", "--scale", "minmax", "--protocol", "kfold", "--confusion",
            "--format", "json", "heart_disease.tab"}))["run"]
                                .toObject();
    const QJsonArray expected = run["confusion"].toArray();
    auto* matrix = w->findChild<QTableWidget*>(QStringLiteral("matrix"));
    // Only the row count is tied to the JSON here; the loop below takes the column count from the
    // table itself.
    QCOMPARE(matrix->rowCount(), int(expected.size()));
    for (int a = 0; a < matrix->rowCount(); ++a)
        for (int p = 0; p < matrix->columnCount(); ++p)
            QCOMPARE(matrix->item(a, p)->text().toInt(), expected[a].toArray()[p].toInt());
    // The copied table: the matrix, the per-class rows and kappa as the batch tool computes it.
    const QString text = w->tableText();
    QVERIFY(text.contains(QStringLiteral("Kappa Cohena\t") + QString::number(run["kappa"].toDouble(), 'f', 4)));
    QVERIFY(text.contains(QStringLiteral("średnia makro\t")));
    // Balanced accuracy under the batch report's name.
    QVERIFY(text.contains(QStringLiteral("Trafność zrównoważona\t") +
                          QString::number(run["balancedAccuracy"].toDouble(), 'f', 4)));
}

// Creates the application object and runs the slots. The .moc include below is needed because the
// Q_OBJECT class is declared in this .cpp, not in a header.
QTEST_MAIN(EvaluationTest)
#include "evaluation_test.moc"
