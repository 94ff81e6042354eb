// The windows the main window opens beside itself, the K sweep's chart and the confusion
// matrix: where they open, how they come back, the keyboard in them and what they say.
#include "accuracychart.h"
#include "confusionwindow.h"
#include "session.h"
#include "subsetsearchwindow.h"

#include <QAction>
#include <QChart>
#include <QClipboard>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTableWidget>

using namespace windowtest;

namespace {

void choose(Session& s, const EvaluationChoice& c)
{
    s.dialogs.evaluationAnswer = c;
    trigger(s, "UstawieniaOceny1");
}

// Runs what the window needs before `item` can open its window, chooses the item and returns
// that window.
QWidget* openBeside(Session& s, const QString& button, const QString& item)
{
    if (!button.isEmpty())
        s.button(qPrintable(button))->click();
    trigger(s, qPrintable(item));
    if (item == QStringLiteral("WykresDokladnosci1"))
        return s.form->findChild<AccuracyChart*>();
    if (item == QStringLiteral("PrzeszukiwaniePodzbiorow1"))
        return s.form->findChild<SubsetSearchWindow*>();
    return s.form->findChild<ConfusionWindow*>();
}

QString frameText(const QWidget* w)
{
    const QRect g = w->frameGeometry();
    return QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

// The chart's title as drawn: the text item that names the data file.
QString shownTitle(const AccuracyChart& chart)
{
    for (QGraphicsItem* item : chart.chart()->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            if (text->toPlainText().startsWith(QStringLiteral("heart_disease.tab")))
                return text->toPlainText();
    return {};
}

} // namespace

class SideWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void opensWholeOnTheScreen_data();
    void opensWholeOnTheScreen();
    void minimisedComesBackByItsItem_data();
    void minimisedComesBackByItsItem();
    void tabLeavesTheConfusionTables();
    void confusionNoteTellsTheCounts_data();
    void confusionNoteTellsTheCounts();
    void chartTitleWrapsInsteadOfCut();
};

namespace {

void addWindowRows()
{
    QTest::addColumn<QString>("button"); // the run that gives the window something to show
    QTest::addColumn<QString>("item");
    QTest::newRow("accuracy chart") << "Button3" << "WykresDokladnosci1";
    QTest::newRow("confusion matrix") << "Button2" << "MacierzPomylek1";
}

} // namespace

void SideWindowsTest::opensWholeOnTheScreen_data() { addWindowRows(); }

void SideWindowsTest::opensWholeOnTheScreen()
{
    QFETCH(QString, button);
    QFETCH(QString, item);
    Session s;
    QWidget* w = openBeside(s, button, item);
    QVERIFY(w && w->isVisible());
    const QRect available = s.form->screen()->availableGeometry();
    QVERIFY2(available.contains(w->frameGeometry()), qPrintable(frameText(w)));
}

void SideWindowsTest::minimisedComesBackByItsItem_data()
{
    addWindowRows();
    QTest::newRow("subset search") << "" << "PrzeszukiwaniePodzbiorow1";
}

void SideWindowsTest::minimisedComesBackByItsItem()
{
    QFETCH(QString, button);
    QFETCH(QString, item);
    Session s;
    QWidget* w = openBeside(s, button, item);
    QVERIFY(w);
    w->showMinimized();
    QVERIFY(w->isMinimized());
    trigger(s, qPrintable(item));
    QVERIFY(!w->isMinimized());
    QVERIFY(w->isVisible());
}

void SideWindowsTest::tabLeavesTheConfusionTables()
{
    Session s;
    auto* w =
        qobject_cast<ConfusionWindow*>(openBeside(s, QStringLiteral("Button2"), QStringLiteral("MacierzPomylek1")));
    QVERIFY(w);
    auto* matrix = w->findChild<QTableWidget*>(QStringLiteral("matrix"));
    auto* measures = w->findChild<QTableWidget*>(QStringLiteral("measures"));
    auto* copy = w->findChild<QPushButton*>(QStringLiteral("copy"));
    matrix->setFocus();
    matrix->setCurrentCell(0, 0);
    // Ctrl+Tab moves between the cells, and keeps the focus in the table.
    QTest::keyClick(matrix, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(matrix->currentColumn(), 1);
    QCOMPARE(w->focusWidget(), matrix);
    // Tab goes on to the next table, then to the button, which Enter presses.
    QTest::keyClick(matrix, Qt::Key_Tab);
    QCOMPARE(w->focusWidget(), measures);
    QTest::keyClick(measures, Qt::Key_Tab);
    QCOMPARE(w->focusWidget(), copy);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(copy, Qt::Key_Return);
    QCOMPARE(QGuiApplication::clipboard()->text(), w->tableText());
}

Q_DECLARE_METATYPE(brevold::Protocol)

void SideWindowsTest::confusionNoteTellsTheCounts_data()
{
    using brevold::Protocol;
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<int>("folds");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("perObject"); // how often the matrix counts each object it counts
    QTest::newRow("reference fold, 2 folds") << Protocol::ReferenceFold << 2 << 1 << 1;
    // 270 objects in 4 folds of 67: two belong to none.
    QTest::newRow("reference fold, 4 folds") << Protocol::ReferenceFold << 4 << 1 << 3;
    QTest::newRow("reference fold, 3 folds, 2 repeats") << Protocol::ReferenceFold << 3 << 2 << 4;
    QTest::newRow("k-fold, 4 folds") << Protocol::KFold << 4 << 1 << 1;
    QTest::newRow("k-fold, 3 folds, 3 repeats") << Protocol::KFold << 3 << 3 << 3;
    QTest::newRow("leave-one-out") << Protocol::LeaveOneOut << 4 << 1 << 1;
}

void SideWindowsTest::confusionNoteTellsTheCounts()
{
    QFETCH(brevold::Protocol, protocol);
    QFETCH(int, folds);
    QFETCH(int, repeats);
    QFETCH(int, perObject);
    Session s;
    s.get<QSlider>("tbPodzial")->setValue(folds);
    choose(s, EvaluationChoice{.protocol = protocol, .repeat = repeats});
    auto* w = openBeside(s, QStringLiteral("Button2"), QStringLiteral("MacierzPomylek1"));
    QVERIFY(w);
    auto* matrix = w->findChild<QTableWidget*>(QStringLiteral("matrix"));
    int total = 0;
    for (int a = 0; a < matrix->rowCount(); ++a)
        for (int p = 0; p < matrix->columnCount(); ++p)
            total += matrix->item(a, p)->text().toInt();
    const int objects = s.get<QLabel>("lObiektow")->text().toInt();
    const bool loo = protocol == brevold::Protocol::LeaveOneOut;
    const int counted = loo ? objects : folds * (objects / folds);
    QCOMPARE(total, counted * perObject);
    const auto* noteLabel = w->findChild<QLabel*>(QStringLiteral("note"));
    QVERIFY(noteLabel);
    const QString note = noteLabel->text();
    QVERIFY2(note.contains(QStringLiteral(" × %1 = %2 ").arg(perObject).arg(total)), qPrintable(note));
    QCOMPARE(note.contains(QStringLiteral("spoza foldów")), counted < objects);
}

void SideWindowsTest::chartTitleWrapsInsteadOfCut()
{
    Session s;
    choose(s, EvaluationChoice{.scaling = brevold::Scaling::ZScore, .rule = brevold::Rule::Weighted, .protocol = brevold::Protocol::KFold, .stratify = true, .repeat = 2});
    auto* chart =
        qobject_cast<AccuracyChart*>(openBeside(s, QStringLiteral("Button3"), QStringLiteral("WykresDokladnosci1")));
    QVERIFY(chart);
    // Its whole title at the width it opens with and at a narrower one: the chart cuts a line
    // too long for it with "...".
    for (const int width : {chart->width(), 600}) {
        chart->resize(width, chart->height());
        QCoreApplication::processEvents();
        const QString title = shownTitle(*chart);
        QVERIFY2(!title.contains(QStringLiteral("...")), qPrintable(title));
        QVERIFY2(title.endsWith(QStringLiteral("foldy ostatniego")), qPrintable(title));
        QVERIFY2(title.contains(QStringLiteral("powtórzeń: 2")), qPrintable(title));
    }
}

QTEST_MAIN(SideWindowsTest)
#include "sidewindows_test.moc"
