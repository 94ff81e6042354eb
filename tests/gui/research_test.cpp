// The window's additions for researchers: the chart of accuracy against K after a sweep, and
// the split kept in a file, in both directions with the batch tool.
#include "accuracychart.h"
#include "classifier/evaluate.h"
#include "crossval/assembly.h"
#include "polishplural.h"
#include "session.h"

#include <QAction>
#include <QChart>
#include <QClipboard>
#include <QComboBox>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QValueAxis>

#include <cmath>
#include <memory>
#include <random>

using namespace windowtest;

namespace {

// 24 objects of 3 attributes, two overlapping classes, from a fixed seed: a sweep of K = 1..12.
QByteArray smallData()
{
    std::mt19937 rng(41);
    // The standard fixes the number sequence of mt19937 but not how normal_distribution turns it
    // into values, so another standard library may give other data. The tests therefore compare
    // with accuracies worked out at run time, not with literals.
    std::normal_distribution<double> noise(0.0, 1.0);
    QByteArray out;
    for (int o = 0; o < 24; ++o) {
        // Classes alternate 1, 2, 1, 2, which gives 12 objects to each. Only attribute 0 depends
        // on the class, with a mean of 0.7 for class 1 and 1.4 for class 2; the other two are pure
        // noise.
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
    // The second click has to come while the first is still being handled. A zero-interval timer
    // does this: it fires whenever events are processed during the click() at the end. The timer
    // is local and ends with this function, so nothing can stop a sweep that outlives the call.
    TButton* b3 = s.button("Button3");
    auto* bar = s.get<QProgressBar>("Pasek");
    QTimer clicker;
    clicker.setInterval(0);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        // With stopAtK = 0 this never holds and the sweep runs to its end. Otherwise the stopping
        // click goes out once, and only while Tag is 1, so that it cannot start a second sweep.
        if (stopAtK > 0 && b3->Tag == 1 && bar->value() >= stopAtK) {
            b3->click();
            clicker.stop();
        }
    });
    clicker.start();
    b3->click();
}

// Gives the first series of that name, or nullptr if there is none or if that series is not a
// line. Callers check the result where a missing series is a possible failure of the test.
QLineSeries* lineNamed(QChart* chart, const QString& name)
{
    for (QAbstractSeries* series : chart->series())
        if (series->name() == name)
            return qobject_cast<QLineSeries*>(series);
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot of the same name ending in
// _data. Tests that need the main window build their own Session, so no split, log or dialog
// answer passes from one to the next; the clipboard is shared by the whole process.
class ResearchTest : public QObject {
    Q_OBJECT

private slots:
    // Windows open and close with each test. Without this, closing the last one would ask the
    // application to quit in the middle of the run.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void chartHoldsTheSweep_data();
    void chartHoldsTheSweep();
    void chartFollowsANewSweep();
    void chartKeepsItsSweep_data();
    void chartKeepsItsSweep();
    void chartColoursPerFold_data();
    void chartColoursPerFold();
    void chartAxes_data();
    void chartAxes();
    void chartPlacedOnScreen_data();
    void chartPlacedOnScreen();
    void chartOpensOnScreen();
    void chartButtonsTakeEnter();
    void splitFromWindowToBatch();
    void everyRunKindLogsWhatTheBatchToolPrints_data();
    void everyRunKindLogsWhatTheBatchToolPrints();
    void splitFromBatchToWindow();
    void badSplitChangesNothing_data();
    void badSplitChangesNothing();
    void failedLoadForgetsSplit_data();
    void failedLoadForgetsSplit();
    void polishPlural_data();
    void polishPlural();
};

void ResearchTest::chartHoldsTheSweep_data()
{
    QTest::addColumn<bool>("log");
    QTest::addColumn<int>("stopAtK"); // 0: the sweep finishes
    QTest::newRow("finished") << true << 0;
    QTest::newRow("Loguj unticked") << false << 0;
    QTest::newRow("stopped at K = 4 of fold 1") << true << 4;
}

// Runs a sweep, whole or stopped, then checks the chart point by point against accuracies computed
// here, and after that the table, the clipboard and the image files against the chart.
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
    // A finished sweep must end at K = FSmallestClass, so the expected number of points comes from
    // the workspace and not from a literal 12.
    const int smallest = ws->FSmallestClass;
    const std::string mask(3, '1');
    for (int f = 1; f <= 2; ++f) {
        QLineSeries* line = lineNamed(chartWindow->chart(), QStringLiteral("Fold %1").arg(f));
        QVERIFY(line);
        // Stopped at K = 4 of fold 1, the chart must hold 4 points for fold 1 and 1 point for fold
        // 2; finished, both folds hold `smallest` points.
        const int reached = stopAtK == 0 ? smallest : f == 1 ? stopAtK : 1;
        QCOMPARE(int(line->count()), reached);
        // Has to precede the evaluations of fold f, which read the fold assembled in ws. The last
        // argument is the number of folds.
        brevold::AssembleFold(*ws, f, 2);
        for (int K = 1; K <= reached; ++K) {
            // Points are indexed from 0 and K from 1, so K = 1 is at(0). The loop relies on the
            // points being in rising order of K with no gaps.
            QCOMPARE(line->at(K - 1).x(), double(K));
            QCOMPARE(line->at(K - 1).y(), brevold::EvaluateAccuracy(*ws, brevold::CartesianDistance, K, mask));
        }
    }
    QLineSeries* mean = lineNamed(chartWindow->chart(), QStringLiteral("Średnia foldów"));
    QVERIFY(mean);
    // The mean needs a value from both folds. After the stop, with 4 and 1 points, only K = 1 has
    // both, so one point is left.
    QCOMPARE(int(mean->count()), stopAtK == 0 ? smallest : 1);

    // The table reads back as the chart's numbers, and the clipboard gets it.
    const QStringList rows = chartWindow->tableText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.first(), QStringLiteral("K\tFold 1\tFold 2\tŚrednia\tMinimum\tMaksimum"));
    QLineSeries* fold1 = lineNamed(chartWindow->chart(), QStringLiteral("Fold 1"));
    // rows[0] is the header, which makes rows[K] the line of K and the number of data lines one
    // less than the size. Fold 1 has the longest curve in each row of the test, so its length sets
    // the length of the table.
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
    // The scripted answer "wykres" has no extension, yet the files are looked for as wykres.png
    // and wykres.svg: saving has to add the extension that belongs to the button.
    chartWindow->findChild<QPushButton*>(QStringLiteral("ZapiszPng"))->click();
    QVERIFY(readAll(s.dir.filePath(QStringLiteral("wykres.png"))).startsWith("\x89PNG"));
    chartWindow->findChild<QPushButton*>(QStringLiteral("ZapiszSvg"))->click();
    QVERIFY(readAll(s.dir.filePath(QStringLiteral("wykres.svg"))).contains("<svg"));
    QVERIFY(s.dialogs.errors.isEmpty());
}

// The chart window stays open while a second sweep runs with another measure. The menu item is not
// triggered again, so the open window itself must take over the new curves and the new title.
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
    // at(2) is K = 3, the K given to the evaluation. Index 1 of the combo box chosen above goes
    // with CityDistance.
    QCOMPARE(fold2->at(2).y(), brevold::EvaluateAccuracy(*ws, brevold::CityDistance, 3, "111"));
}

// The text in `change` selects a branch of the test, and a text that no branch knows falls through
// to the last one, the fixed-K run. A new kind of change therefore needs its own branch as well as
// its row.
void ResearchTest::chartKeepsItsSweep_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("itemEnabled"); // the chart's menu item afterwards
    QTest::newRow("another file loaded") << "load" << false;
    QTest::newRow("a load refused") << "refused load" << false;
    QTest::newRow("the same file reloaded by the fold slider") << "slider" << false;
    QTest::newRow("a split loaded from a file") << "split" << false;
    QTest::newRow("the measure changed") << "measure" << true;
    // The data and folds it drew are still in force, and it names them itself.
    QTest::newRow("a fixed-K run") << "fixed K" << true;
}

// Takes the title and the table of a finished sweep, makes one change in the main window, and
// requires both to be unchanged afterwards. The menu item is judged separately, since it tells
// whether the sweep still fits the data and split in force.
void ResearchTest::chartKeepsItsSweep()
{
    QFETCH(QString, change);
    QFETCH(bool, itemEnabled);
    Session s(smallData(), false);
    sweep(s, 0);
    // Keeps what follows the prefix: "Podział: losowy, ziarno 7" gives "losowy, ziarno 7". It must
    // be read before the change, which may rewrite the status bar.
    const QString split = s.status().section(QStringLiteral("Podział: "), 1);
    trigger(s, "WykresDokladnosci1");
    auto* chartWindow = s.form->findChild<AccuracyChart*>();
    QVERIFY(chartWindow);
    const QString title = chartWindow->chart()->title();
    for (const QString& part : {QStringLiteral("heart_disease.tab"), QStringLiteral("Kartezjańska"), split})
        QVERIFY2(title.contains(part), qPrintable(title + " lacks " + part));
    const QString table = chartWindow->tableText();

    QFile other(s.dir.filePath(QStringLiteral("inne.tab")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    // The accepted file has the same contents as the first, so its name is what would give away a
    // chart that followed the load. The refused one fails on "x", which is not a number.
    other.write(change == "refused load" ? QByteArray("1 2 x\n") : smallData());
    other.close();
    auto* file = s.get<QLineEdit>("eBazaWiedzy");
    if (change == "load" || change == "refused load") {
        file->setText(other.fileName());
        s.button("Button1")->click();
    } else if (change == "slider") {
        s.get<QSlider>("tbPodzial")->setValue(3);
    } else if (change == "split") {
        s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("podzial.txt"));
        trigger(s, "ZapiszPodzial1");
        // Loads back the split just saved. The folds are the same, but the split now counts as one
        // from a file, and the menu item must still be disabled.
        s.dialogs.openAnswer = s.dialogs.saveAnswer;
        trigger(s, "WczytajPodzial1");
        QCOMPARE(s.status(), QStringLiteral("Podział: z pliku podzial.txt"));
    } else if (change == "measure") {
        s.get<QComboBox>("cbOdleglosci")->setCurrentIndex(1);
    } else {
        s.button("Button2")->click();
    }
    QCOMPARE(s.dialogs.errors.size(), change == "refused load" ? 1 : 0);

    QAction* chartAction = s.form->findChild<QAction*>(QStringLiteral("WykresDokladnosci1"));
    QCOMPARE(chartAction->isEnabled(), itemEnabled);
    // Where the item is enabled, triggering it shows the chart again, and that must not redraw it
    // with the settings now in the main window.
    chartAction->trigger(); // does nothing where disabled
    QCOMPARE(chartWindow->chart()->title(), title);
    QCOMPARE(chartWindow->tableText(), table);

    // The saved files carry the sweep's names too.
    s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("wykres"));
    chartWindow->findChild<QPushButton*>(QStringLiteral("ZapiszPng"))->click();
    // The suggested name comes from the file that was swept, even when inne.tab has been loaded
    // since.
    QCOMPARE(s.dialogs.saveSuggested, QStringLiteral("heart_disease-wykres.png"));
    QImage png;
    QVERIFY(png.load(s.dir.filePath(QStringLiteral("wykres.png"))));
    // The title travels inside the PNG as a text entry under the key "Title", which QImage reads
    // back on loading.
    QCOMPARE(png.text(QStringLiteral("Title")), title);
    chartWindow->findChild<QPushButton*>(QStringLiteral("ZapiszSvg"))->click();
    const QString svg = QString::fromUtf8(readAll(s.dir.filePath(QStringLiteral("wykres.svg"))));
    // The title is escaped for comparison because characters such as & or < cannot stand as they
    // are in the SVG's XML.
    QVERIFY2(svg.contains(QStringLiteral("<title>") + title.toHtmlEscaped() + QStringLiteral("</title>")),
             qPrintable(svg.left(600)));
    QVERIFY(!svg.contains(QStringLiteral("inne")));
}

void ResearchTest::chartColoursPerFold_data()
{
    QTest::addColumn<int>("folds");
    for (int folds = 2; folds <= 6; ++folds)
        QTest::addRow("%d folds", folds) << folds;
}

// Sweeps with the given number of folds and requires a different colour for every fold line and
// for the mean, then checks that the markers of the best K repeat the fold colours.
void ResearchTest::chartColoursPerFold()
{
    QFETCH(int, folds);
    Session s(smallData(), false);
    s.get<QSlider>("tbPodzial")->setValue(folds);
    sweep(s, 0);
    trigger(s, "WykresDokladnosci1");
    auto* chartWindow = s.form->findChild<AccuracyChart*>();
    QVERIFY(chartWindow);
    QChart* chart = chartWindow->chart();
    QList<QColor> colours;
    // Fold f's colour lands at index f - 1 and the mean's after them, at index `folds`. The marker
    // check below relies on this order.
    for (int f = 1; f <= folds; ++f) {
        QLineSeries* line = lineNamed(chart, QStringLiteral("Fold %1").arg(f));
        QVERIFY(line);
        colours << line->pen().color();
    }
    colours << lineNamed(chart, QStringLiteral("Średnia foldów"))->pen().color();
    // Compares each pair once, j below i. With 6 folds there are 7 colours and so 21 pairs.
    for (qsizetype i = 0; i < colours.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            QVERIFY2(colours[i] != colours[j], qPrintable(QStringLiteral("series %1 and %2: %3")
                                                              .arg(j + 1)
                                                              .arg(i + 1)
                                                              .arg(colours[i].name())));

    // Each fold's best K in its fold's colour.
    QScatterSeries* best = nullptr;
    // Keeps the first scatter series met; the line series give nullptr in the cast and are passed
    // over.
    for (QAbstractSeries* series : chart->series())
        best = best ? best : qobject_cast<QScatterSeries*>(series);
    QVERIFY(best);
    QCOMPARE(int(best->count()), folds);
    for (int f = 1; f <= folds; ++f) {
        // The colour is set for the single point, not for the series, and point f - 1 must belong
        // to fold f.
        const QVariant colour = best->pointConfiguration(f - 1).value(QXYSeries::PointConfiguration::Color);
        QCOMPARE(colour.value<QColor>(), colours[f - 1]);
    }
}

void ResearchTest::chartAxes_data()
{
    QTest::addColumn<char>("sep");
    QTest::addColumn<double>("low"); // the lowest and highest accuracy drawn
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("lastK");
    QTest::newRow("comma, close accuracies") << ',' << 0.6464 << 0.6593 << 12;
    QTest::newRow("comma, wide range") << ',' << 0.31 << 0.97 << 135;
    QTest::newRow("point") << '.' << 0.5 << 0.8 << 7;
}

// Feeds made-up curves straight to the chart window, without a main window or a sweep, so that the
// range of accuracies and of K can be chosen freely.
void ResearchTest::chartAxes()
{
    QFETCH(char, sep);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, lastK);
    ScriptedDialogs dialogs;
    AccuracyChart chartWindow(dialogs);
    brevold::SweepCurves curves;
    // (K + f) % 5 runs through 0 to 4, so the accuracies take five even steps from `low` to
    // `high`. Both ends do occur: in fold 1, K = 4 gives `low` and K = 3 gives `high`.
    for (int f = 1; f <= 2; ++f)
        for (int K = 1; K <= lastK; ++K)
            curves.add(f, K, low + (high - low) * ((K + f) % 5) / 4.0);
    chartWindow.setCurves(curves, {QStringLiteral("dane.tab"), QStringLiteral("Miejska"), QStringLiteral("losowy")},
                          brevold::NumberFormat(sep));
    chartWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chartWindow, eventWaitMs()));

    // Ticks at multiples of a round step: 1, 2 or 5 times a power of ten.
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        auto* axis = qobject_cast<QValueAxis*>(chartWindow.chart()->axes(o).value(0));
        QVERIFY(axis);
        QCOMPARE(axis->tickType(), QValueAxis::TicksDynamic);
        // Dynamic ticks are counted from the anchor, so an anchor of 0 is what puts them on
        // multiples of the step.
        QCOMPARE(axis->tickAnchor(), 0.0);
        const double step = axis->tickInterval();
        // Divides the step by its power of ten: for 0.02 the logarithm is about -1.7, its floor
        // -2, and 0.02 / 0.01 = 2. The 1e-9 keeps an exact power of ten from rounding just below
        // its exponent, which would give 10 in place of 1.
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        QVERIFY2(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9,
                 qPrintable(QString::number(step)));
        // The outermost ticks inside the axis. For an axis from 0.64 to 0.66 with step 0.005 they
        // are 0.64 and 0.66, and the 1e-9 keeps a tick that lies on the end from being lost to
        // rounding.
        const double lastTick = std::floor(axis->max() / step + 1e-9) * step;
        const double firstTick = std::ceil(axis->min() / step - 1e-9) * step;
        // The quotient counts the gaps between ticks, so 2 to 10 gaps mean 3 to 11 ticks.
        QVERIFY2((lastTick - firstTick) / step >= 2 && (lastTick - firstTick) / step <= 10,
                 qPrintable(QStringLiteral("%1..%2 by %3").arg(axis->min()).arg(axis->max()).arg(step)));
        // The axis may reach beyond the data but must not cut any of it off: 1 to lastK across,
        // `low` to `high` upwards.
        QVERIFY(axis->min() <= (o == Qt::Horizontal ? 1.0 : low) && axis->max() >= (o == Qt::Horizontal ? lastK : high));
    }

    // The accuracy axis labels with the separator of the report.
    const QString svg = QString::fromUtf8(chartWindow.svg());
    // Matches element text such as 0,65 and captures its separator. The labels of K have no
    // fraction and do not match.
    const QRegularExpression label(QStringLiteral(">\\s*0([.,])\\d+\\s*<"));
    QRegularExpressionMatchIterator labels = label.globalMatch(svg);
    int count = 0;
    while (labels.hasNext()) {
        const QRegularExpressionMatch m = labels.next();
        QCOMPARE(m.captured(1), QString(QLatin1Char(sep)));
        ++count;
    }
    // Without a minimum count the loop above would pass on an SVG with no accuracy labels at all.
    QVERIFY2(count >= 2, qPrintable(svg.left(2000)));
    // Each K tick labelled.
    auto* axisK = qobject_cast<QValueAxis*>(chartWindow.chart()->axes(Qt::Horizontal).value(0));
    // Starts at the first multiple of the step inside the axis and looks for each tick's number as
    // the whole text of an element, so that 1 is not found inside 12.
    for (double K = std::ceil(axisK->min() / axisK->tickInterval()) * axisK->tickInterval(); K <= axisK->max();
         K += axisK->tickInterval())
        QVERIFY2(svg.contains(QRegularExpression(QStringLiteral(">\\s*%1\\s*<").arg(K))), qPrintable(QString::number(K)));
}

// The expected frames leave a gap of 8 pixels beside the main window. In the first row the window
// ends at 369 + 663 = 1032, which leaves 360 on the right and 361 on the left: too little even for
// a narrowed chart, so it covers the window, at x = 1400 - 762 = 638.
void ResearchTest::chartPlacedOnScreen_data()
{
    QTest::addColumn<QRect>("screen"); // the area for windows
    QTest::addColumn<QRect>("main");   // the main window's frame
    QTest::addColumn<QRect>("placed"); // the chart window's frame, 762 x 550 where it fits
    // The main window opens centred.
    QTest::newRow("1400x1000: no room beside, over it at the right edge")
        << QRect(0, 0, 1400, 1000) << QRect(369, 213, 663, 575) << QRect(638, 213, 762, 550);
    // The right side starts at 629 + 663 + 8 = 1300 and has 620 pixels, the left 621. The right
    // one is taken although it is a pixel narrower.
    QTest::newRow("1920x1080: narrowed to the room on the right")
        << QRect(0, 0, 1920, 1080) << QRect(629, 253, 663, 575) << QRect(1300, 253, 620, 550);
    QTest::newRow("3840x2160: right of it") << QRect(0, 0, 3840, 2160) << QRect(1589, 793, 663, 575)
                                            << QRect(2260, 793, 762, 550);
    // Only 49 pixels remain on the right, so the chart goes left at its full width: 1200 - 8 - 762
    // = 430.
    QTest::newRow("left of a window at the right edge")
        << QRect(0, 0, 1920, 1080) << QRect(1200, 20, 663, 575) << QRect(430, 20, 762, 550);
    // The room on the left is 600 - 8 = 592. At y = 700 a height of 550 would pass the bottom
    // edge, so the top moves up to 1000 - 550 = 450.
    QTest::newRow("narrowed on the left, raised to stay whole")
        << QRect(0, 0, 1400, 1000) << QRect(600, 700, 663, 575) << QRect(0, 450, 592, 550);
    QTest::newRow("narrowed on the right of a window at the left edge")
        << QRect(0, 0, 1400, 1000) << QRect(0, 0, 663, 575) << QRect(671, 0, 729, 550);
    // The screen does not start at 0,0. The main window's top, 0, lies above the usable area, so
    // the chart is moved down to 30.
    QTest::newRow("second screen, below a panel")
        << QRect(1920, 30, 1920, 1050) << QRect(2000, 0, 663, 575) << QRect(2671, 30, 762, 550);
    // Where the chart fits in neither direction it is cut to the whole screen area.
    QTest::newRow("a screen smaller than the chart")
        << QRect(0, 0, 700, 500) << QRect(0, 0, 663, 500) << QRect(0, 0, 700, 500);
}

// placeBeside works on plain rectangles, so screens of any size can be tried without having them.
// The second check also guards the table: an expected frame that leaves the screen fails.
void ResearchTest::chartPlacedOnScreen()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, main);
    QFETCH(QRect, placed);
    QCOMPARE(placeBeside(main, QSize(762, 550), screen), placed);
    QVERIFY(screen.contains(placed));
}

// The same rule on a real window. frameGeometry takes in the window's title bar and borders, and
// availableGeometry leaves out panels, so the whole frame has to be in reach.
void ResearchTest::chartOpensOnScreen()
{
    Session s(smallData(), false);
    sweep(s, 0);
    trigger(s, "WykresDokladnosci1");
    auto* chartWindow = s.form->findChild<AccuracyChart*>();
    QVERIFY(chartWindow && chartWindow->isVisible());
    const QRect available = s.form->screen()->availableGeometry();
    QVERIFY2(available.contains(chartWindow->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(chartWindow->frameGeometry().x())
                            .arg(chartWindow->frameGeometry().y())
                            .arg(chartWindow->frameGeometry().width())
                            .arg(chartWindow->frameGeometry().height())));
}

// A push button answers to Space by itself, but to Enter only as a dialog's default button, so the
// chart window has to provide for this. Both keys are tried: Return on one button and the keypad's
// Enter on the other.
void ResearchTest::chartButtonsTakeEnter()
{
    Session s(smallData(), false);
    sweep(s, 0);
    trigger(s, "WykresDokladnosci1");
    auto* chartWindow = s.form->findChild<AccuracyChart*>();
    QVERIFY(chartWindow);
    // Emptied first, since another test may have left a table there that would hide a key press
    // without effect.
    QGuiApplication::clipboard()->clear();
    auto* copy = chartWindow->findChild<QPushButton*>(QStringLiteral("KopiujTabele"));
    copy->setFocus();
    QTest::keyClick(copy, Qt::Key_Return);
    QCOMPARE(QGuiApplication::clipboard()->text(), chartWindow->tableText());
    auto* png = chartWindow->findChild<QPushButton*>(QStringLiteral("ZapiszPng"));
    png->setFocus();
    QTest::keyClick(png, Qt::Key_Enter, Qt::KeypadModifier);
    // The filter recorded by the scripted dialog shows that the key press got as far as asking for
    // a file name.
    QCOMPARE(s.dialogs.saveFilter, QStringLiteral("Obrazy PNG (*.png)"));
}

// Saves the window's random split, runs Button2 on it and has the batch tool repeat the run from
// the file. The window's K is left as it opens, so the test also relies on that being the 5 passed
// to the batch tool.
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

// Each row states the same run twice, as window settings and as batch arguments, and the two must
// be kept in step: threadBits 0, 1 and 2 go with 1, 2 and 4 slots. "--no-log" is not listed,
// because the test adds it from `logging`.
void ResearchTest::everyRunKindLogsWhatTheBatchToolPrints_data()
{
    QTest::addColumn<int>("threadBits"); // the slider: 2^bits workers
    QTest::addColumn<int>("measure");    // the combo box's index
    QTest::addColumn<bool>("logging");   // "Loguj"
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("batchArgs");
    QTest::newRow("sweep") << 0 << 0 << true << QStringList{"Button3"} << QStringList{"--sweep"};
    QTest::newRow("sweep, city-block, no log")
        << 0 << 1 << false << QStringList{"Button3"} << QStringList{"--sweep", "--distance", "city"};
    QTest::newRow("fixed-K search, one worker")
        << 0 << 0 << true << QStringList{"Button2", "Button4"}
        << QStringList{"--k", "5", "--search", "fixed", "--slots", "1"};
    QTest::newRow("fixed-K search, four workers, city-block")
        << 2 << 1 << true << QStringList{"Button2", "Button4"}
        << QStringList{"--k", "5", "--search", "fixed", "--slots", "4", "--distance", "city"};
    QTest::newRow("every-K search, two workers, no log")
        << 1 << 0 << false << QStringList{"Button2", "Button5"}
        << QStringList{"--k", "5", "--search", "every", "--slots", "2"};
}

// The window's log of each kind of run, searches included, is the batch tool's report of the
// same run on the same split (a search's log starts afresh: the lines of each click are joined).
void ResearchTest::everyRunKindLogsWhatTheBatchToolPrints()
{
    QFETCH(int, threadBits);
    QFETCH(int, measure);
    QFETCH(bool, logging);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, batchArgs);
    Session s;
    s.get<QSlider>("tbWatki")->setValue(threadBits); // deals a new split
    s.get<QComboBox>("cbOdleglosci")->setCurrentIndex(measure);
    s.get<QCheckBox>("cbLoguj")->setChecked(logging);
    s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("podzial.txt"));
    // The split is saved only after the slider has moved, as that deals a new one. Saved earlier,
    // the file would give the batch tool other folds than the window uses.
    trigger(s, "ZapiszPodzial1");
    QStringList window;
    for (const QString& b : buttons) {
        s.button(qPrintable(b))->show();
        s.button(qPrintable(b))->click();
        window += withoutDurations(s.log()->lines());
    }
    if (!logging)
        batchArgs << "--no-log";
    QStringList batch = withoutDurations(
        batchReport(s, QStringList{"--split", "podzial.txt"} + batchArgs + QStringList{"heart_disease.tab"}));
    QCOMPARE(window.size(), batch.size());
    // A single worker finishes its masks in a fixed order, so here the order of all lines must
    // agree too.
    if (threadBits == 0) {
        QCOMPARE(window, batch);
        return;
    }
    // Several workers hand their mask lines over as they finish them: the same lines, the rest
    // in place.
    const auto maskLine = [](const QString& l) { return l.startsWith(QStringLiteral("Atrybuty=")); };
    // The mask lines are sorted on both sides and compared as a whole. Sorting keeps duplicates,
    // so a line lost or printed twice still fails.
    QStringList windowMasks = window, batchMasks = batch;
    windowMasks.removeIf([&](const QString& l) { return !maskLine(l); });
    batchMasks.removeIf([&](const QString& l) { return !maskLine(l); });
    windowMasks.sort();
    batchMasks.sort();
    QCOMPARE(windowMasks, batchMasks);
    // What remains after the mask lines are taken out must agree in order as well.
    window.removeIf(maskLine);
    batch.removeIf(maskLine);
    QCOMPARE(window, batch);
}

// The opposite direction: the batch tool deals a split from seed 9, saves it and reports on it;
// the window then loads the file and must log the same run. The batch tool has to go first, since
// it writes the file.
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
    QTest::addColumn<int>("soundFolds"); // a sound split of 270 objects into so many folds, in place of `bytes`
    QTest::addColumn<QString>("message");
    QTest::newRow("a word") << QByteArray("1 2\nx\n") << 0
                            << "To nie jest numer obiektu od 1 do 270.\nPlik: %1, wiersz 2: „x”.";
    // Filled in two stages. The rows put the count in %1 and a literal "%1" in %2, and the test
    // later replaces that with the path. It works because arg() with two texts replaces both in
    // one pass and leaves the inserted "%1" alone.
    const QString tooShort =
        QStringLiteral("Wiersz ma %1 obiektów, a każdy z 2 foldów po 270 obiektach ma ich 135.\nPlik: %2, wiersz 1.");
    QTest::newRow("a line of one number") << QByteArray("1\n3 2\n") << 0 << tooShort.arg("1 numer", "%1");
    QTest::newRow("lines of two numbers") << QByteArray("1 2\n3 1\n") << 0 << tooShort.arg("2 numery", "%1");
    QTest::newRow("a line of five numbers") << QByteArray("1 2 3 4 5\n6 7\n") << 0 << tooShort.arg("5 numerów", "%1");
    // The file itself is sound, 3 lines of 90 objects, and is refused only because the slider
    // stands at 2.
    QTest::newRow("three folds on a slider of two")
        << QByteArray() << 3 << "Plik dzieli dane na 3 foldy, a suwak „Podział:” wskazuje 2.\nPlik: %1.";
    QTest::newRow("five folds on a slider of two")
        << QByteArray() << 5 << "Plik dzieli dane na 5 foldów, a suwak „Podział:” wskazuje 2.\nPlik: %1.";
}

// Runs Button2 before and after the refused file. An equal report, and not just an equal status
// text, shows that the folds in force were left alone.
void ResearchTest::badSplitChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, soundFolds);
    QFETCH(QString, message);
    Session s;
    const QString path = s.dir.filePath(QStringLiteral("zly.txt"));
    const int size = soundFolds > 0 ? 270 / soundFolds : 0;
    for (int f = 0; f < soundFolds; ++f) {
        // Numbers the objects straight through: with 3 folds the lines hold 1 to 90, 91 to 180 and
        // 181 to 270, so each object occurs exactly once.
        for (int p = 1; p <= size; ++p)
            bytes += QByteArray::number(f * size + p) + (p < size ? " " : "\n");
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
    // Compares the whole list, so a second message would fail as well. The path is given with the
    // platform's own separators, as the message shows it.
    QCOMPARE(s.dialogs.errors, QStringList{message.arg(QDir::toNativeSeparators(path))});
    QCOMPARE(s.status(), status);
    s.button("Button2")->click();
    QCOMPARE(withoutDurations(s.log()->lines()), before);
}

void ResearchTest::failedLoadForgetsSplit_data()
{
    QTest::addColumn<bool>("splitFromFile"); // else the random split of the load
    QTest::newRow("random split") << false;
    QTest::newRow("split from a file") << true;
}

// A refused data file must clear the split too, whether it was random or read from a file.
void ResearchTest::failedLoadForgetsSplit()
{
    QFETCH(bool, splitFromFile);
    Session s;
    if (splitFromFile) {
        s.dialogs.saveAnswer = s.dir.filePath(QStringLiteral("podzial.txt"));
        trigger(s, "ZapiszPodzial1");
        s.dialogs.openAnswer = s.dialogs.saveAnswer;
        trigger(s, "WczytajPodzial1");
    }
    // Makes sure that a split was shown before the bad load; otherwise the last check could pass
    // without anything having been forgotten.
    QVERIFY2(s.status().startsWith(QStringLiteral("Podział: ")), qPrintable(s.status()));
    QFile bad(s.dir.filePath(QStringLiteral("zly.tab")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("1 2 x\n");
    bad.close();
    s.get<QLineEdit>("eBazaWiedzy")->setText(bad.fileName());
    s.button("Button1")->click();
    QCOMPARE(s.dialogs.errors.size(), 1);
    // No data, no split: the status bar reads as when the window opens without data.
    QCOMPARE(s.status(), QStringLiteral("Wczytaj bazę i wybierz analizę."));
}

// Only 1 takes the singular: 21 has "foldów". Numbers ending in 2 to 4 take "foldy", except those
// ending in 12 to 14, hence 22 and 104 against 12 and 112. The sign plays no part in the choice
// but is printed.
void ResearchTest::polishPlural_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0 foldów";
    QTest::newRow("1") << 1 << "1 fold";
    QTest::newRow("2") << 2 << "2 foldy";
    QTest::newRow("4") << 4 << "4 foldy";
    QTest::newRow("5") << 5 << "5 foldów";
    QTest::newRow("11") << 11 << "11 foldów";
    QTest::newRow("12") << 12 << "12 foldów";
    QTest::newRow("14") << 14 << "14 foldów";
    QTest::newRow("21") << 21 << "21 foldów";
    QTest::newRow("22") << 22 << "22 foldy";
    QTest::newRow("104") << 104 << "104 foldy";
    QTest::newRow("112") << 112 << "112 foldów";
    QTest::newRow("-3") << -3 << "-3 foldy";
}

void ResearchTest::polishPlural()
{
    QFETCH(int, n);
    QFETCH(QString, text);
    QCOMPARE(polishCount(n, QStringLiteral("fold"), QStringLiteral("foldy"), QStringLiteral("foldów")), text);
}

// Supplies main() with an application object, which the windows need. The moc output is included
// here because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ResearchTest)
#include "research_test.moc"
