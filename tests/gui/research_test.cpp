// The window's additions for researchers: the chart of accuracy against K after a sweep, and
// the split kept in a file, in both directions with the batch tool.
#include "accuracychart.h"
#include "classifier/evaluate.h"
#include "crossval/assembly.h"
#include "session.h"

#include <QAction>
#include <QChart>
#include <QClipboard>
#include <QComboBox>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineSeries>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QTimer>

#include <memory>
#include <random>

using namespace windowtest;

namespace {

// 24 objects of 3 attributes, two overlapping classes, from a fixed seed: a sweep of K = 1..12.
QByteArray smallData()
{
    std::mt19937 rng(41);
    std::normal_distribution<double> noise(0.0, 1.0);
    QByteArray out;
    for (int o = 0; o < 24; ++o) {
        const int cls = 1 + o % 2;
        for (int a = 0; a < 3; ++a)
            out += QByteArray::number(noise(rng) + (a == 0 ? 0.7 * cls : 0.0), 'f', 3) + ' ';
        out += QByteArray::number(cls) + '\n';
    }
    return out;
}

// Clicks Button3 once the sweep it runs has reached `stopAtK` of fold 1.
void sweep(Session& s, int stopAtK)
{
    TButton* b3 = s.button("Button3");
    auto* bar = s.get<QProgressBar>("Pasek");
    QTimer clicker;
    clicker.setInterval(0);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (stopAtK > 0 && b3->Tag == 1 && bar->value() >= stopAtK) {
            b3->click();
            clicker.stop();
        }
    });
    clicker.start();
    b3->click();
}

QLineSeries* lineNamed(QChart* chart, const QString& name)
{
    for (QAbstractSeries* series : chart->series())
        if (series->name() == name)
            return qobject_cast<QLineSeries*>(series);
    return nullptr;
}

// The report lines a reader compares: durations differ from run to run.
QStringList withoutDurations(QStringList lines)
{
    lines.removeIf([](const QString& l) { return l.startsWith(QStringLiteral("Czas pracy: ")); });
    return lines;
}

// The batch tool's report, run in the session's folder.
QStringList batchReport(const Session& s, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(s.dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BREVOLD_BATCH), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("batch failed: ") + QString::fromUtf8(p.readAllStandardError())};
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void trigger(const Session& s, const char* action)
{
    QAction* a = s.form->findChild<QAction*>(QLatin1String(action));
    QVERIFY2(a, action);
    a->trigger();
}

} // namespace

class ResearchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void chartHoldsTheSweep_data();
    void chartHoldsTheSweep();
    void chartFollowsANewSweep();
    void splitFromWindowToBatch();
    void splitFromBatchToWindow();
    void badSplitChangesNothing_data();
    void badSplitChangesNothing();
};

void ResearchTest::chartHoldsTheSweep_data()
{
    QTest::addColumn<bool>("log");
    QTest::addColumn<int>("stopAtK"); // 0: the sweep finishes
    QTest::newRow("finished") << true << 0;
    QTest::newRow("Loguj unticked") << false << 0;
    QTest::newRow("stopped at K = 4 of fold 1") << true << 4;
}

void ResearchTest::chartHoldsTheSweep()
{
    QFETCH(bool, log);
    QFETCH(int, stopAtK);
    Session s(smallData(), false);
    QAction* chartAction = s.form->findChild<QAction*>(QStringLiteral("WykresDokladnosci1"));
    QVERIFY(chartAction && !chartAction->isEnabled()); // no sweep yet
    s.get<QCheckBox>("cbLoguj")->setChecked(log);
    sweep(s, stopAtK);
    QVERIFY(chartAction->isEnabled());
    chartAction->trigger();
    auto* chartWindow = s.form->findChild<AccuracyChart*>();
    QVERIFY(chartWindow && chartWindow->isVisible());
    QCOMPARE(chartWindow->windowTitle(), QStringLiteral("Dokładność a liczba sąsiadów (K)"));
    QVERIFY2(chartWindow->chart()->title().contains(QStringLiteral("heart_disease.tab")), qPrintable(chartWindow->chart()->title()));

    // Every K the sweep reached, as the literal evaluation gives it on the same folds.
    auto ws = std::make_unique<brevold::Workspace>(s.form->workspace());
    const int smallest = ws->FSmallestClass;
    const std::string mask(3, '1');
    for (int f = 1; f <= 2; ++f) {
        QLineSeries* line = lineNamed(chartWindow->chart(), QStringLiteral("Fold %1").arg(f));
        QVERIFY(line);
        const int reached = stopAtK == 0 ? smallest : f == 1 ? stopAtK : 1;
        QCOMPARE(int(line->count()), reached);
        brevold::AssembleFold(*ws, f, 2);
        for (int K = 1; K <= reached; ++K) {
            QCOMPARE(line->at(K - 1).x(), double(K));
            QCOMPARE(line->at(K - 1).y(), brevold::EvaluateAccuracy(*ws, brevold::CartesianDistance, K, mask));
        }
    }
    QLineSeries* mean = lineNamed(chartWindow->chart(), QStringLiteral("Średnia foldów"));
    QVERIFY(mean);
    QCOMPARE(int(mean->count()), stopAtK == 0 ? smallest : 1);

    // The table reads back as the chart's numbers, and the clipboard gets it.
    const QStringList rows = chartWindow->tableText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.first(), QStringLiteral("K\tFold 1\tFold 2\tŚrednia\tMinimum\tMaksimum"));
    QLineSeries* fold1 = lineNamed(chartWindow->chart(), QStringLiteral("Fold 1"));
    QCOMPARE(int(rows.size()) - 1, int(fold1->count()));
    for (int K = 1; K <= int(fold1->count()); ++K) {
        const QStringList cells = rows[K].split(QLatin1Char('\t'));
        QCOMPARE(cells[0].toInt(), K);
        QCOMPARE(QString(cells[1]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(), fold1->at(K - 1).y());
    }
    chartWindow->findChild<QPushButton*>(QStringLiteral("KopiujTabele"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), chartWindow->tableText());

    // PNG and SVG files, through the save dialog.
    s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("wykres"));
    chartWindow->findChild<QPushButton*>(QStringLiteral("ZapiszPng"))->click();
    QVERIFY(readAll(s.dir.filePath(QStringLiteral("wykres.png"))).startsWith("\x89PNG"));
    chartWindow->findChild<QPushButton*>(QStringLiteral("ZapiszSvg"))->click();
    QVERIFY(readAll(s.dir.filePath(QStringLiteral("wykres.svg"))).contains("<svg"));
    QVERIFY(s.dialogs.errors.isEmpty());
}

void ResearchTest::chartFollowsANewSweep()
{
    Session s(smallData(), false);
    sweep(s, 0);
    trigger(s, "WykresDokladnosci1");
    auto* chartWindow = s.form->findChild<AccuracyChart*>();
    QVERIFY(chartWindow);
    s.get<QComboBox>("cbOdleglosci")->setCurrentIndex(1);
    sweep(s, 0);
    QVERIFY2(chartWindow->chart()->title().contains(s.get<QComboBox>("cbOdleglosci")->currentText()),
             qPrintable(chartWindow->chart()->title()));
    auto ws = std::make_unique<brevold::Workspace>(s.form->workspace());
    brevold::AssembleFold(*ws, 2, 2);
    QLineSeries* fold2 = lineNamed(chartWindow->chart(), QStringLiteral("Fold 2"));
    QCOMPARE(fold2->at(2).y(), brevold::EvaluateAccuracy(*ws, brevold::CityDistance, 3, "111"));
}

void ResearchTest::splitFromWindowToBatch()
{
    Session s;
    QVERIFY2(QRegularExpression(QStringLiteral("^Podział: losowy, ziarno \\d+$")).match(s.status()).hasMatch(),
             qPrintable(s.status()));
    s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("podzial.txt"));
    trigger(s, "ZapiszPodzial1");
    s.button("Button2")->click();
    const QStringList window = withoutDurations(s.log()->lines());
    const QStringList batch =
        withoutDurations(batchReport(s, {"--split", "podzial.txt", "--k", "5", "heart_disease.tab"}));
    QCOMPARE(window, batch);
}

void ResearchTest::splitFromBatchToWindow()
{
    Session s;
    const QStringList batch = withoutDurations(
        batchReport(s, {"--seed", "9", "--save-split", "z_batcha.txt", "--k", "5", "heart_disease.tab"}));
    s.dialogs.openAnswer = s.dir.filePath(QStringLiteral("z_batcha.txt"));
    trigger(s, "WczytajPodzial1");
    QVERIFY(s.dialogs.errors.isEmpty());
    QCOMPARE(s.status(), QStringLiteral("Podział: z pliku z_batcha.txt"));
    s.button("Button2")->click();
    QCOMPARE(withoutDurations(s.log()->lines()), batch);
}

void ResearchTest::badSplitChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("a word") << QByteArray("1 2\nx\n") << "To nie jest numer obiektu od 1 do 270.\nPlik: %1, wiersz 2: „x”.";
    QTest::newRow("lines too short") << QByteArray("1 2\n3 1\n")
                                     << "Wiersz ma 2 numerów obiektów, a każdy z 2 foldów po 270 obiektach ma ich 135.\n"
                                        "Plik: %1, wiersz 1.";
    QTest::newRow("three folds on a slider of two")
        << QByteArray() << "Plik dzieli dane na 3 foldy, a suwak „Podział:” wskazuje 2.\nPlik: %1.";
}

void ResearchTest::badSplitChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    Session s;
    const QString path = s.dir.filePath(QStringLiteral("zly.txt"));
    if (bytes.isEmpty()) { // a sound split of 270 objects into three folds of 90
        for (int f = 0; f < 3; ++f) {
            for (int p = 1; p <= 90; ++p)
                bytes += QByteArray::number(f * 90 + p) + (p < 90 ? " " : "\n");
        }
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    s.button("Button2")->click();
    const QStringList before = withoutDurations(s.log()->lines());
    const QString status = s.status();
    s.dialogs.openAnswer = path;
    trigger(s, "WczytajPodzial1");
    QCOMPARE(s.dialogs.errors, QStringList{message.arg(QDir::toNativeSeparators(path))});
    QCOMPARE(s.status(), status);
    s.button("Button2")->click();
    QCOMPARE(withoutDurations(s.log()->lines()), before);
}

QTEST_MAIN(ResearchTest)
#include "research_test.moc"
