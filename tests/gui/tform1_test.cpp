// The main window on the offscreen platform, started in a temporary working directory.
#include "classifier/distance.h"
#include "datetimetext.h"
#include "dialogs.h"
#include "qttranslations.h"
#include "report/report.h"
#include "session.h"
#include "tbutton.h"
#include "tform1.h"
#include "threadpriority.h"
#include "tmemo.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QTranslator>
#include <QToolButton>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <memory>
#include <stdexcept>
#include <thread>

#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace windowtest;

namespace {

// Drives the main window by clicks, keys, sliders and menu actions, and checks its texts, log,
// enabled states and files. Apart from a few slots that call free functions directly, a slot
// builds its own Session per data row, so a row starts from a fresh window. A run button's click()
// returns when the run has ended, yet timers fire meanwhile; slots that look into a run therefore
// record values in a timer lambda and compare them afterwards. Thread priority, file size limit
// and translators are process-wide and are put back by the slot that changes them.
const QString kCaptionPrefix = QStringLiteral("Brevold  Wątków: ");

// Every control a run locks, by name.
const char* const kLockSet[] = {"Button1", "Button2", "Button3", "Button4", "Button5", "SpeedButton1",
                                "eK", "lAtrybuty", "cbOdleglosci", "tbPodzial", "tbWatki"};

// The ticks of the attribute list as a mask, '1' for a ticked attribute.
QString tickMask(const QListWidget* list)
{
    // Character i stands for row i, so a mask reads left to right in list order: with 13
    // attributes, "0100000000001" means the second and the last are ticked. An empty list gives an
    // empty string.
    QString mask;
    for (int i = 0; i < list->count(); ++i)
        mask += list->item(i)->checkState() == Qt::Checked ? '1' : '0';
    return mask;
}

// The inverse of tickMask(). The mask needs at least as many characters as the list has rows,
// since at(i) is read for each row; a character other than '1' unticks.
void setTicks(QListWidget* list, const QString& mask)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(mask.at(i) == '1' ? Qt::Checked : Qt::Unchecked);
}

// Right-clicks the list where it shows its first item, as the platform reports it.
void requestContextMenu(QListWidget* list)
{
    // An item view takes context menu events on its viewport, and visualItemRect() answers in
    // viewport coordinates, so both the position and the receiver are the viewport's. The list
    // must hold an item, as the click lands on item 0.
    QWidget* viewport = list->viewport();
    const QPoint pos = list->visualItemRect(list->item(0)).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QCoreApplication::sendEvent(viewport, &e);
}

} // namespace

// QtTest calls the private slots in the order declared here, and calls a slot once for each row
// that its partner of the same name with _data has added. A failed QCOMPARE or QVERIFY returns
// from the function it stands in and ends that row; inside a lambda it would leave just the
// lambda, which is why the lambdas here record and do not check.
class TForm1Test : public QObject {
    Q_OBJECT

private slots:
    // Closing a test's window must not end the test program.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    // A _data slot must declare its columns before its first row, and a row streams its values in
    // column order. QFETCH looks a column up by name, so the local variable has to match the
    // column in both name and type.
    void startUp_data();
    void startUp();
    void loadRefused_data();
    void loadRefused();
    void trackBarsReloadAndCaption_data();
    void trackBarsReloadAndCaption();
    void tooManyThreads();
    void fileChoice_data();
    void fileChoice();
    void distanceFollowsCombo();
    void keyFilter_data();
    void keyFilter();
    void buttonKeys_data();
    void buttonKeys();
    void attributeTicks_data();
    void attributeTicks();
    void attributeMenuLockedDuringRun();
    void fixedKRun_data();
    void fixedKRun();
    void kSweep_data();
    void kSweep();
    void runLocksControls_data();
    void runLocksControls();
    void stopDuringSweep_data();
    void stopDuringSweep();
    void runFailureUnlocks_data();
    void runFailureUnlocks();
    void closeDuringRunIsDeferred_data();
    void closeDuringRunIsDeferred();
    void progressEstimateStepRule_data();
    void progressEstimateStepRule();
    void progressEstimateText();
    void dateTimeText_data();
    void dateTimeText();
    void logKeyboardSelection_data();
    void logKeyboardSelection();
    void logFocusFrame();
    void qtTranslations_data();
    void qtTranslations();
    void addedItemsHaveKeys_data();
    void addedItemsHaveKeys();
    void addedItemsHaveMnemonics();
    void priorityMenu_data();
    void priorityMenu();
    void priorityRefused_data();
    void priorityRefused();
    void priorityChange_data();
    void priorityChange();
    void saveLog_data();
    void saveLog();
    void saveLogFailureKeepsLog();
    void saveLogFailureKeepsOldFile();
    void groupCaptionOnFrame_data();
    void groupCaptionOnFrame();
    void resizeFollowsAnchors_data();
    void resizeFollowsAnchors();
    void searchWithoutEarlierRun_data();
    void searchWithoutEarlierRun();
    void searchStopsAndStaysResponsive_data();
    void searchStopsAndStaysResponsive();
    void searchRefusedBeyond31Attributes();
    void closeDuringSearchStopsIt_data();
    void closeDuringSearchStopsIt();
    void badFiles_data();
    void badFiles();
    void heavyRunsStayResponsive_data();
    void heavyRunsStayResponsive();
};

void TForm1Test::startUp_data()
{
    // This flag goes straight to the Session constructor and decides whether the default data file
    // exists when the window opens.
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QStringList>("stats"); // objects, attributes, classes, largest, smallest
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("with heart_disease.tab") << true << QStringList{"270", "13", "2", "150", "120"} << QStringList{};
    QTest::newRow("without a data file")
        << false << QStringList{"---", "---", "---", "---", "---"} << QStringList{"File not found."};
}

void TForm1Test::startUp()
{
    // The row without a file must still give a usable window: dashes for the figures, an empty
    // attribute list and one error, but the same caption, distance, thread count and minimum size
    // as with a file.
    QFETCH(bool, withFile);
    QFETCH(QStringList, stats);
    QFETCH(QStringList, errors);
    Session s({}, withFile);

    // firstLines() leaves the first line of each message, so the line that names the file is not
    // compared here; the load tests further down compare the whole text.
    QCOMPARE(firstLines(s.dialogs.errors), errors);
    QVERIFY(s.dialogs.infos.isEmpty());
    QCOMPARE(s.form->windowTitle(), kCaptionPrefix + "2 / Foldow: 2");
    for (const char* b : {"Button1", "Button2", "Button3"})
        QVERIFY2(s.button(b)->isEnabled() == withFile, b);
    // isHidden() is true for a widget that was itself hidden, not for one whose window merely
    // isn't shown, so this says something about the two buttons and not about the window.
    QVERIFY(s.button("Button4")->isHidden());
    QVERIFY(s.button("Button5")->isHidden());
    const char* labels[] = {"lObiektow", "lAtrybutow", "lKlas", "lNajliczniejsza", "lNajmniejsza"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(s.get<QLabel>(labels[i])->text(), stats[i]);

    // The item texts count from 1 while the rows count from 0. A freshly loaded file has every
    // attribute ticked.
    auto* list = s.get<QListWidget>("lAtrybuty");
    QCOMPARE(list->count(), withFile ? 13 : 0);
    for (int i = 0; i < list->count(); ++i) {
        QCOMPARE(list->item(i)->text(), QStringLiteral("Atrybut %1").arg(i + 1));
        QCOMPARE(list->item(i)->checkState(), Qt::Checked);
    }
    // 270 objects in the 2 folds of the opening setting make 135 objects a fold.
    if (withFile)
        QCOMPARE(s.form->workspace().FFoldSize, 135);
    QVERIFY(s.form->distance() == brevold::Measure::Cartesian);
    QCOMPARE(s.form->threadCount(), 2);
    QCOMPARE(s.form->minimumSize(), QSize(661, 573));
    QVERIFY(QFontInfo(s.log()->font()).fixedPitch());
    QCOMPARE(s.button("Button3")->Tag, 0);
}

void TForm1Test::loadRefused_data()
{
    // The bytes become the content of heart_disease.tab before the window opens, so the refusal
    // happens during start-up.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("limit"); // a plain message rather than an error box
    QTest::addColumn<QString>("message"); // the exact text, then the place on a line of its own
    // The line holds two numbers with 101 spaces between them, so what exceeds the limit of 100 is
    // the number of separators and not the number of values.
    QTest::newRow("attribute limit") << QByteArray(101, ' ').prepend("1").append("1\n") << true
                                     << "Maksymalna liczba atrybutow wynosi: 100\nPlik: heart_disease.tab, wiersz 1.";
    QTest::newRow("bad number") << QByteArray("1 1\n2.5 x\n") << false
                                << "Invalid numeric input.\nPlik: heart_disease.tab, wiersz 2: „x”.";
    // A comma inside a number is no separator, so the whole "2,5" is quoted, and the message adds
    // how decimals are written. The CRLF line ends must not show up in the quoted field.
    QTest::newRow("decimal comma")
        << QByteArray("1 1\r\n2,5 1\r\n") << false
        << "Invalid numeric input.\nPlik: heart_disease.tab, wiersz 2: „2,5”. Liczby w pliku danych zapisuje się "
           "z kropką dziesiętną (1.5, nie 1,5).";
    QTest::newRow("label out of range") << QByteArray("1 1\n2 1\n3 5\n") << true
                                        << "Etykiety klas muszą być liczbami od 1 do liczby klas (2), napotkano: 5\n"
                                           "Plik: heart_disease.tab, wiersz 3.";
    // The text has no line end, so no object is complete; the message names the file without a
    // line number.
    QTest::newRow("no complete object") << QByteArray("1  2") << false
                                        << "List index out of bounds (0)\nPlik: heart_disease.tab.";
}

void TForm1Test::loadRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, limit);
    QFETCH(QString, message);
    Session s(bytes, false);
    // A refusal goes to exactly one of the two kinds of box. The next check makes sure that the
    // other kind stayed empty, so a message shown twice would fail too.
    QCOMPARE(limit ? s.dialogs.infos : s.dialogs.errors, QStringList{message});
    QVERIFY((limit ? s.dialogs.errors : s.dialogs.infos).isEmpty());
    QVERIFY(s.button("Button1")->isEnabled()); // the file is there
    // Button1 depends on the file being there, the other four on its having been loaded, and that
    // is why they differ after a refused load.
    for (const char* b : {"Button2", "Button3", "Button4", "Button5"})
        QVERIFY2(!s.button(b)->isEnabled(), b);
    QCOMPARE(s.get<QLabel>("lKlas")->text(), QStringLiteral("---"));
    QCOMPARE(s.get<QListWidget>("lAtrybuty")->count(), 0);
}

void TForm1Test::trackBarsReloadAndCaption_data()
{
    // The slider holds the exponent of the thread count and not the count: position 3 gives 1 << 3
    // = 8 threads and position 0 gives one.
    QTest::addColumn<int>("watki");
    QTest::addColumn<int>("podzial");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("foldSize");
    QTest::newRow("8 threads, 5 folds") << 3 << 5 << kCaptionPrefix + "8 / Foldow: 5" << 54;
    QTest::newRow("1 thread, 6 folds") << 0 << 6 << kCaptionPrefix + "1 / Foldow: 6" << 45;
    // 270 / 4 is 67.5, and the fold size drops the fraction to 67. With 5 and 6 folds the division
    // is exact, 54 and 45.
    QTest::newRow("16 threads, 4 folds") << 4 << 4 << kCaptionPrefix + "16 / Foldow: 4" << 67;
}

void TForm1Test::trackBarsReloadAndCaption()
{
    QFETCH(int, watki);
    QFETCH(int, podzial);
    QFETCH(QString, caption);
    QFETCH(int, foldSize);
    // The default Session holds the 270 object file; the fold sizes in the rows depend on that
    // number.
    Session s;
    s.get<QSlider>("tbWatki")->setValue(watki);
    s.get<QSlider>("tbPodzial")->setValue(podzial);
    QCOMPARE(s.form->windowTitle(), caption);
    QCOMPARE(s.form->threadCount(), 1 << watki);
    QCOMPARE(s.form->workspace().FFoldSize, foldSize);

    // Moving a track bar reloads the named file: gone now, so the load fails.
    QFile::remove(QStringLiteral("heart_disease.tab"));
    // A slider reports a change when its value really changes, so the new position must differ
    // from the current one: 1 when the row used 0, otherwise 0.
    s.get<QSlider>("tbWatki")->setValue(watki == 0 ? 1 : 0);
    // One entry in all, so the two successful reloads above reported nothing. The text is compared
    // whole, including the line that names the file.
    QCOMPARE(s.dialogs.errors, QStringList{"File not found.\nPlik: heart_disease.tab."});
    QVERIFY(!s.button("Button2")->isEnabled());
    QVERIFY(!s.button("Button3")->isEnabled());
    // A failed reload must not leave the figures of the file loaded before it on show.
    QCOMPARE(s.get<QLabel>("lObiektow")->text(), QStringLiteral("---"));
}

void TForm1Test::tooManyThreads()
{
    Session s;
    // The slider first leaves its opening position 1, so that finding it at 1 afterwards proves a
    // return to that value and not that nothing happened.
    s.get<QSlider>("tbWatki")->setValue(3);
    // 5 asks for 1 << 5 = 32 threads. The slider rows above go up to position 4, which is 16
    // threads and is accepted.
    s.form->SetThreadCount(5);
    QCOMPARE(s.dialogs.infos, QStringList{"Zbyt duza liczba watkow!"});
    // The refusal must bring slider, stored exponent, thread count and caption back together to 2
    // threads; one of them left behind would show the user a setting that isn't in force.
    QCOMPARE(s.get<QSlider>("tbWatki")->value(), 1);
    QCOMPARE(s.form->threadBits(), 1);
    QCOMPARE(s.form->threadCount(), 2);
    QCOMPARE(s.form->windowTitle(), kCaptionPrefix + "2 / Foldow: 2");
}

void TForm1Test::fileChoice_data()
{
    // False leaves the dialog without an answer, which stands for the user cancelling.
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("name"); // relative to the working directory
    QTest::addColumn<bool>("button1");
    QTest::newRow("an existing file") << true << "other.tab" << true;
    QTest::newRow("a file that is gone") << true << "missing.tab" << false;
    QTest::newRow("a directory") << true << "folder" << false;
    // The box keeps the default name after a cancel, and since that file doesn't exist in this
    // Session, Button1 stays disabled.
    QTest::newRow("cancelled") << false << "" << false;
}

void TForm1Test::fileChoice()
{
    QFETCH(bool, answer);
    QFETCH(QString, name);
    QFETCH(bool, button1);
    Session s({}, false);
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. Empty is enough: had the choice read the file, the error count at the end
    // would show it.
    QFile(s.dir.filePath("other.tab")).open(QIODevice::WriteOnly);
    QDir(s.dir.path()).mkdir("folder");
    if (answer)
        s.dialogs.openAnswer = s.dir.filePath(name);
    s.get<QToolButton>("SpeedButton1")->click();

    QCOMPARE(s.dialogs.openFilter, QStringLiteral("Pliki danych (*.tab *.csv *.tsv *.arff);;Pliki TAB (*.tab);;"
                                                  "Pliki CSV i TSV (*.csv *.tsv);;Pliki ARFF (*.arff);;Wszystkie pliki (*)"));
    // The dialog answers with forward slashes, while the edit box shows the platform's own
    // separators.
    QCOMPARE(s.get<QLineEdit>("eBazaWiedzy")->text(),
             answer ? QDir::toNativeSeparators(s.dir.filePath(name)) : QStringLiteral("heart_disease.tab"));
    QCOMPARE(s.button("Button1")->isEnabled(), button1);
    QCOMPARE(s.dialogs.errors.size(), 1); // only the start-up's missing default file: nothing is read
}

void TForm1Test::distanceFollowsCombo()
{
    // No data file is needed, because the combo box sets the measure without a load.
    Session s({}, false);
    auto* combo = s.get<QComboBox>("cbOdleglosci");
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("Kartezjańska"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Miejska"));
    combo->setCurrentIndex(1);
    QVERIFY(s.form->distance() == brevold::Measure::City);
    // Index -1 is what a combo box reports without a selection. City must survive it, which is why
    // the check runs while the measure differs from the opening one.
    combo->setCurrentIndex(-1); // no selection keeps the measure in force
    QVERIFY(s.form->distance() == brevold::Measure::City);
    combo->setCurrentIndex(0);
    QVERIFY(s.form->distance() == brevold::Measure::Cartesian);
}

void TForm1Test::keyFilter_data()
{
    // A row gives the text before the key, the key with its modifiers, and the text after it. A
    // discarded key leaves the text as it was.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");
    QTest::newRow("letter discarded") << "5" << int(Qt::Key_A) << 0 << "5";
    QTest::newRow("capital discarded") << "5" << int(Qt::Key_Z) << int(Qt::ShiftModifier) << "5";
    QTest::newRow("minus discarded") << "5" << int(Qt::Key_Minus) << 0 << "5";
    QTest::newRow("space discarded") << "5" << int(Qt::Key_Space) << 0 << "5";
    QTest::newRow("digit typed") << "5" << int(Qt::Key_7) << 0 << "57";
    QTest::newRow("backspace works") << "57" << int(Qt::Key_Backspace) << 0 << "5";
    // The filter acts on typed keys and not on the content, so pasted text gets in even with a
    // letter in it.
    QTest::newRow("paste passes") << "" << int(Qt::Key_V) << int(Qt::ControlModifier) << "x1";
}

void TForm1Test::keyFilter()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);
    Session s({}, false);
    // The clipboard is shared by the whole test program, so it is filled here for each row and no
    // row relies on what another one left there.
    QGuiApplication::clipboard()->setText(QStringLiteral("x1"));
    auto* eK = s.get<QLineEdit>("eK");
    eK->setText(before);
    eK->setFocus();
    // The cursor has to stand at the end without a selection: then 7 turns "5" into "57", and
    // Backspace turns "57" into "5".
    eK->end(false);
    QTest::keyClick(eK, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(eK->text(), after);
}

void TForm1Test::buttonKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    // The number of clicked() signals expected from one key press: 0 or 1.
    QTest::addColumn<int>("clicks");
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << false << 1;
    QTest::newRow("Return") << int(Qt::Key_Return) << 0 << false << 1;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 1;
    // A held key sends repeated presses; they must not start one run after another.
    QTest::newRow("Return held down repeats") << int(Qt::Key_Return) << 0 << true << 0;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << 0;
    QTest::newRow("letter") << int(Qt::Key_A) << 0 << false << 0;
}

void TForm1Test::buttonKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(int, clicks);
    // The default Session loads a file, so Button1 is enabled; a disabled button would pass the
    // rows that expect 0 clicks for the wrong reason.
    Session s;
    TButton* b = s.button("Button1");
    b->setFocus();
    QSignalSpy clicked(b, &QAbstractButton::clicked);
    if (autoRepeat) {
        // The last argument marks the press as an auto-repeat. QTest::keyClick() has no parameter
        // for that, so the event is built by hand and sent to the button directly.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), true);
        QCoreApplication::sendEvent(b, &repeat);
    } else {
        QTest::keyClick(b, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(clicked.count(), clicks);
}

void TForm1Test::attributeTicks_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("after");
    // The starting masks are mixed, so an action that toggled the rows instead of setting them
    // would give a different result: here 0100000000001 would turn into 1011111111110.
    QTest::newRow("tick all") << "0100000000001" << "tickAllAttributes" << "1111111111111";
    QTest::newRow("untick all") << "1111111111110" << "untickAllAttributes" << "0000000000000";
    QTest::newRow("invert") << "1100000000101" << "invertAttributeTicks" << "0011111111010";
}

void TForm1Test::attributeTicks()
{
    QFETCH(QString, before);
    QFETCH(QString, item);
    QFETCH(QString, after);
    Session s;
    auto* list = s.get<QListWidget>("lAtrybuty");
    setTicks(list, before);
    auto* menu = s.get<QMenu>("attributeMenu");
    requestContextMenu(list);
    // The menu may open from the event loop and not within sendEvent(), so the wait runs events
    // until it shows.
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), eventWaitMs());
    QAction* action = s.form->findChild<QAction*>(item);
    // Finding the action by name in the form isn't enough; it must also belong to the menu that
    // the right-click opened.
    QVERIFY(menu->actions().contains(action));
    action->trigger();
    menu->close();
    QCOMPARE(tickMask(list), after);
}

void TForm1Test::attributeMenuLockedDuringRun()
{
    Session s;
    auto* list = s.get<QListWidget>("lAtrybuty");
    const QString mask = QStringLiteral("1010101010101");
    setTicks(list, mask);
    auto* menu = s.get<QMenu>("attributeMenu");
    // These start at the values that fail the test, so a timer that never fired during the run
    // can't pass for a locked menu.
    bool locked = false;
    bool menuShown = true;
    QString duringRun;
    // The shot is queued before the click below and fires once the run handles events, so the
    // lambda sees the window in the middle of a run.
    QTimer::singleShot(0, s.form.get(), [&] {
        locked = !list->isEnabled();
        requestContextMenu(list);
        menuShown = menu->isVisible();
        // Besides the mouse, each action is triggered directly, as a shortcut would do; the ticks
        // must not move that way either.
        for (QAction* a : menu->actions())
            a->trigger();
        duringRun = tickMask(list);
        // A popup left open would take the input that follows, so one that did show is closed
        // before the checks.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    s.button("Button2")->click();

    QVERIFY(locked);
    QVERIFY(!menuShown);
    QCOMPARE(duringRun, mask);
    QCOMPARE(tickMask(list), mask);
    // The last entry of this menu inverts the ticks: 1010101010101 becomes 0101010101010.
    menu->actions().constLast()->trigger(); // and it acts again once the run has ended
    QCOMPARE(tickMask(list), QStringLiteral("0101010101010"));
}

void TForm1Test::fixedKRun_data()
{
    QTest::addColumn<int>("folds");
    // The text typed into the K box, and in the next column what the box must show after the run.
    // An empty box and values out of range are corrected and written back.
    QTest::addColumn<QString>("kText");
    QTest::addColumn<QString>("kUsed");
    QTest::newRow("empty box gives 5") << 2 << "" << "5";
    QTest::newRow("0 gives 1") << 2 << "0" << "1";
    // The smallest class has 120 objects, which caps K: 999 comes back as 120.
    QTest::newRow("999 gives the smallest class") << 2 << "999" << "120";
    QTest::newRow("three folds") << 3 << "7" << "7";
}

void TForm1Test::fixedKRun()
{
    QFETCH(int, folds);
    QFETCH(QString, kText);
    QFETCH(QString, kUsed);
    Session s;
    // Two folds is the opening setting, so for the first three rows this changes nothing; the last
    // row reloads the file with three.
    s.get<QSlider>("tbPodzial")->setValue(folds);
    s.get<QLineEdit>("eK")->setText(kText);
    s.button("Button2")->click();

    const QStringList lines = s.log()->lines();
    // One line at the start, 12 for each fold, one summary line for each fold and 5 at the end: 1
    // + 24 + 2 + 5 = 32 lines for two folds, 45 for three.
    QCOMPARE(lines.size(), 1 + folds * 12 + folds + 5);
    QVERIFY2(lines.last().startsWith("ACC sr.="), qPrintable(lines.last()));
    QCOMPARE(s.get<QLineEdit>("eK")->text(), kUsed);
    QCOMPARE(countPrefixed(lines, "Fold: "), folds + 1); // every fold, then the best one
    for (const QString& l : lines)
        if (l.startsWith("Fold: "))
            QVERIFY2(l.contains("  K=" + kUsed + "   ACC="), qPrintable(l));

    auto* bar = s.get<QProgressBar>("Pasek");
    // After a fixed-K run the bar stands full at 1 of 1; a K sweep leaves it at the number of K
    // values instead.
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 1);
    for (const char* name : kLockSet)
        QVERIFY2(s.get<QWidget>(name)->isEnabled(), name);
    QVERIFY(s.log()->isVisible());
    QScrollBar* scroll = s.log()->verticalScrollBar();
    // A report that fitted the view would make the next comparison 0 == 0, so there must be
    // something to scroll first.
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());
    QVERIFY(s.dialogs.errors.isEmpty());
}

void TForm1Test::kSweep_data()
{
    QTest::addColumn<bool>("loguj");
    QTest::addColumn<int>("perFold"); // report lines of one fold
    // With logging on, a fold writes one line for each K from 1 to 120 and 6 others, 126 in all;
    // without it the 6 remain.
    QTest::newRow("each K logged") << true << 3 + 120 + 3;
    QTest::newRow("Loguj unticked") << false << 6;
}

void TForm1Test::kSweep()
{
    QFETCH(bool, loguj);
    QFETCH(int, perFold);
    Session s;
    s.get<QCheckBox>("cbLoguj")->setChecked(loguj);
    // The fixed-K run turns 0 into 1, so finding "0" after the sweep shows that the box was
    // neither read nor corrected.
    s.get<QLineEdit>("eK")->setText("0"); // plays no part in a sweep
    s.button("Button3")->click();

    const QStringList lines = s.log()->lines();
    // 1 + 2 x 126 + 2 + 5 + 2 gives 262 lines with each K logged, and 22 without.
    QCOMPARE(lines.size(), 1 + 2 * perFold + 2 + 5 + 2);
    QVERIFY2(lines.last().startsWith("Czas pracy: "), qPrintable(lines.last()));
    // The sweep adds two lines after the summary, so the accuracy line that ends a fixed-K report
    // is third from the end here.
    QVERIFY(lines.at(lines.size() - 3).startsWith("ACC sr.="));
    QCOMPARE(countPrefixed(lines, "Optymalne:"), 2);
    QCOMPARE(s.get<QLineEdit>("eK")->text(), QStringLiteral("0"));

    TButton* b3 = s.button("Button3");
    QCOMPARE(b3->text(), QStringLiteral("Analiza po wszystkich sąsiadach"));
    QCOMPARE(b3->Tag, 0);
    auto* bar = s.get<QProgressBar>("Pasek");
    // The bar counts values of K and not objects or folds, and K goes up to the size of the
    // smallest class, 120.
    QCOMPARE(bar->maximum(), 120);
    QCOMPARE(bar->value(), 120);
    for (const char* name : kLockSet)
        QVERIFY2(s.get<QWidget>(name)->isEnabled(), name);
    QVERIFY(s.log()->isVisible());
    QScrollBar* scroll = s.log()->verticalScrollBar();
    QCOMPARE(scroll->value(), scroll->maximum());
    QVERIFY2(s.status().startsWith("Czas pracy: ") && s.status().contains(" Koniec: "), qPrintable(s.status()));
    QVERIFY(s.form->startTime() > 0.0);
}

void TForm1Test::runLocksControls_data()
{
    // A plain literal is stored as a QString by QtTest, so it matches this column. The value is
    // the object name of the button that starts the run.
    QTest::addColumn<QString>("run");
    QTest::newRow("fixed K") << "Button2";
    QTest::newRow("K sweep") << "Button3";
}

void TForm1Test::runLocksControls()
{
    QFETCH(QString, run);
    Session s;
    const bool sweep = run == "Button3";
    // The names are collected and not counted, so a failure shows which control stayed usable
    // during the run.
    QStringList enabledDuringRun;
    // Each starting value is the opposite of what the checks want, so a lambda that never ran
    // fails the test.
    bool logVisible = true;
    bool panelVisible = false;
    bool logujEnabled = false;
    QString b3Text;
    QTimer::singleShot(0, s.form.get(), [&] {
        for (const char* name : kLockSet)
            if (s.get<QWidget>(name)->isEnabled())
                enabledDuringRun << name;
        logVisible = s.log()->isVisible();
        panelVisible = s.get<QLabel>("Panel1")->isVisible();
        logujEnabled = s.get<QCheckBox>("cbLoguj")->isEnabled();
        b3Text = s.button("Button3")->text();
    });
    s.button(qPrintable(run))->click();

    // During a sweep Button3 must stay enabled, because it is the stop button then; a fixed-K run
    // leaves nothing in the set enabled. The logging box is outside the set and stays usable in
    // both.
    QCOMPARE(enabledDuringRun, sweep ? QStringList{"Button3"} : QStringList{});
    QVERIFY(!logVisible);
    QVERIFY(panelVisible);
    QVERIFY(logujEnabled);
    QCOMPARE(b3Text, sweep ? QStringLiteral("Stop") : QStringLiteral("Analiza po wszystkich sąsiadach"));
}

void TForm1Test::stopDuringSweep_data()
{
    // The bar shows the K that is about to be worked on, so a stop at 1 comes before the first K
    // has been computed.
    QTest::addColumn<int>("stopAtK");
    QTest::newRow("before the first K") << 1;
    QTest::newRow("at K = 3 of fold 1") << 3;
}

void TForm1Test::stopDuringSweep()
{
    QFETCH(int, stopAtK);
    Session s;
    TButton* b3 = s.button("Button3");
    auto* bar = s.get<QProgressBar>("Pasek");
    int tagAfterStop = -1;
    bool enabledAfterStop = true;
    QTimer clicker;
    clicker.setInterval(0);
    // This click arrives while the outer click() further down is still running, so the handler is
    // entered a second time. The tag goes from 1 while running to 2 once a stop is requested, and
    // back to 0 when the run has ended.
    connect(&clicker, &QTimer::timeout, [&] {
        // Waiting for tag 1 makes sure that the click means stop; with tag 0 it would start a run.
        if (b3->Tag == 1 && bar->value() >= stopAtK) {
            b3->click();
            tagAfterStop = b3->Tag;
            // The button is disabled as soon as the stop is requested, so a second click can't
            // come in while the run winds down.
            enabledAfterStop = b3->isEnabled();
            clicker.stop();
        }
    });
    clicker.start();
    b3->click();

    QCOMPARE(tagAfterStop, 2);
    QVERIFY(!enabledAfterStop);
    const QStringList lines = s.log()->lines();
    const QStringList fold1 = section(lines, "Fold 1:", "Optymalne:");
    const QStringList fold2 = section(lines, "Fold 2:", "Optymalne:");
    // The K in progress is finished before the stop takes effect: a stop at bar value 3 leaves
    // K=1, 2 and 3 in the log of fold 1.
    QCOMPARE(countPrefixed(fold1, "K="), stopAtK);
    // A stop doesn't skip the folds that are left. Fold 2 still works out K=1, so that each fold
    // has an optimum and the summary can be formed.
    QCOMPARE(countPrefixed(fold2, "K="), 1);
    QVERIFY(lines.contains("Optymalne:"));
    QCOMPARE(countPrefixed(lines, "Fold: 2    S=1111111111111    K=1   Total accuracy="), 1);
    QCOMPARE(countPrefixed(lines, "Fold: "), 2 + 2 + 1); // optima, summary lines, best fold
    QVERIFY(lines.last().startsWith("Czas pracy: "));
    QCOMPARE(b3->Tag, 0);
    QVERIFY(b3->isEnabled());
    QCOMPARE(b3->text(), QStringLiteral("Analiza po wszystkich sąsiadach"));
}

void TForm1Test::runFailureUnlocks_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("fixed K") << "Button2";
    QTest::newRow("K sweep") << "Button3";
}

void TForm1Test::runFailureUnlocks()
{
    QFETCH(QString, run);
    // Squared differences of values this far apart leave the double range.
    Session s("1e300 1\n-1e300 2\n1e300 1\n-1e300 2\n1e300 1\n-1e300 2\n", false);
    QVERIFY(s.button("Button2")->isEnabled());
    s.button(qPrintable(run))->click();

    QCOMPARE(s.dialogs.errors, QStringList{"Floating point overflow."});
    // An error that leaves the run early must still pass through the unlocking step, or the window
    // would stay locked for good.
    for (const char* name : kLockSet)
        QVERIFY2(s.get<QWidget>(name)->isEnabled(), name);
    QVERIFY(s.log()->isVisible());
    QCOMPARE(s.button("Button3")->Tag, 0);
    QCOMPARE(s.button("Button3")->text(), QStringLiteral("Analiza po wszystkich sąsiadach"));
}

void TForm1Test::closeDuringRunIsDeferred_data()
{
    QTest::addColumn<QString>("run");
    // The start of the last log line of a complete report, which differs between the two kinds of
    // run.
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("fixed K") << "Button2" << "ACC sr.=";
    QTest::newRow("K sweep") << "Button3" << "Czas pracy: ";
}

void TForm1Test::closeDuringRunIsDeferred()
{
    QFETCH(QString, run);
    QFETCH(QString, lastLine);
    Session s;
    bool closedAtOnce = true;
    bool visibleAfterRequest = false;
    QTimer::singleShot(0, s.form.get(), [&] {
        // close() returns false when the window refuses. The request has to be remembered all the
        // same, since the window closes later without being asked again.
        closedAtOnce = s.form->close();
        visibleAfterRequest = s.form->isVisible();
    });
    s.button(qPrintable(run))->click();

    QVERIFY(!closedAtOnce);
    QVERIFY(visibleAfterRequest);
    QVERIFY(s.log()->lines().last().startsWith(lastLine)); // the run went on to its end
    // The window is still open when click() returns, and closes once the event loop runs again, so
    // the button's handler never finishes on a window that has already gone.
    QVERIFY(s.form->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!s.form->isVisible(), eventWaitMs());
}

void TForm1Test::progressEstimateStepRule_data()
{
    // The status text is rewritten when the count is above 0 and a multiple of the step: 160 under
    // step 80 qualifies, 79 doesn't.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("done");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("nothing done") << 2 << 0 << false;
    // -2 is a multiple of 2, so this row shows that the sign is tested as well as the remainder.
    QTest::newRow("negative") << 2 << -2 << false;
    QTest::newRow("odd under step 2") << 2 << 3 << false;
    QTest::newRow("even under step 2") << 2 << 4 << true;
    QTest::newRow("79 under step 80") << 80 << 79 << false;
    QTest::newRow("160 under step 80") << 80 << 160 << true;
}

void TForm1Test::progressEstimateStepRule()
{
    QFETCH(int, step);
    QFETCH(int, done);
    QFETCH(bool, rewritten);
    Session s({}, false);
    const QString before = s.status();
    // The total of 1000 and a start time of now stay the same in each row, so step and count alone
    // decide whether the text changes.
    s.form->ShowProgressEstimate(step, done, 1000, brevold::nowDateTime());
    QCOMPARE(s.status() != before, rewritten);
}

void TForm1Test::progressEstimateText()
{
    Session s({}, false);
    // Half done after two hours: four hours in all, two left.
    s.form->ShowProgressEstimate(2, 50, 100, brevold::nowDateTime() - 2.0 / 24.0);
    // The elapsed time is scaled by total / done: 2 h x 100 / 50 = 4 h in all, which leaves 2 h.
    // Hours and minutes must match exactly, the seconds may vary, and \S takes any decimal
    // separator the locale uses.
    const QRegularExpression form(QStringLiteral(
        "^Czas pracy: 2 godz\\. 0 min\\. \\d+\\S\\d\\d s\\. Koniec: (.+)  Czas pracy: 4 godz\\. 0 min\\. \\d+\\S\\d\\d s\\."
        "  Pozostało: 2 godz\\. 0 min\\. \\d+\\S\\d\\d s\\.$"));
    const auto m = form.match(s.status());
    QVERIFY2(m.hasMatch(), qPrintable(s.status()));
    // The end lies two hours ahead, so a test started after 22:00 finds tomorrow's date in the
    // text. Both dates are formatted as the system locale writes them.
    const QString today = QLocale::system().toString(QDate::currentDate().addDays(0), QLocale::ShortFormat);
    const QString tomorrow = QLocale::system().toString(QDate::currentDate().addDays(1), QLocale::ShortFormat);
    QVERIFY2(m.captured(1).startsWith(today) || m.captured(1).startsWith(tomorrow), qPrintable(m.captured(1)));
}

void TForm1Test::dateTimeText_data()
{
    // Days since 30 December 1899, with the time of day as the fraction: 45000.5 is noon on 15
    // March 2023, and 0.25 is 6 in the morning on the first day.
    QTest::addColumn<double>("days");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time"); // invalid: left out
    QTest::newRow("noon") << 45000.5 << QDate(2023, 3, 15) << QTime(12, 0, 0);
    QTest::newRow("midnight shows the date only") << 45000.0 << QDate(2023, 3, 15) << QTime();
    // One second is 1/86400 of a day. Taken from a whole number, it must also move the date back
    // by one day.
    QTest::newRow("a second before midnight") << 45000.0 - 1.0 / 86400.0 << QDate(2023, 3, 14) << QTime(23, 59, 59);
    QTest::newRow("the epoch") << 0.25 << QDate(1899, 12, 30) << QTime(6, 0, 0);
}

void TForm1Test::dateTimeText()
{
    QFETCH(double, days);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    const QLocale l = QLocale::system();
    QString expected = l.toString(date, QLocale::ShortFormat);
    // An invalid QTime marks a value at midnight, for which the text ends after the date.
    if (time.isValid())
        expected += ' ' + l.toString(time, QLocale::LongFormat);
    QCOMPARE(dateTimeToText(days), expected);
}

void TForm1Test::logKeyboardSelection_data()
{
    // A text cursor returns the breaks between selected lines as U+2029 and not as a newline, so
    // the expected selections are built with it.
    const QChar br = QChar::ParagraphSeparator;
    QTest::addColumn<QKeySequence>("keys"); // from the start of the log
    QTest::addColumn<QString>("selected");
    QTest::newRow("Shift+Right thrice") << QKeySequence("Shift+Right, Shift+Right, Shift+Right") << "pie";
    QTest::newRow("Shift+End") << QKeySequence("Shift+End") << "pierwsza linia";
    QTest::newRow("Shift+Down") << QKeySequence("Shift+Down") << QString("pierwsza linia") + br;
    QTest::newRow("down, then Shift+Right twice") << QKeySequence("Down, Shift+Right, Shift+Right") << "dr";
    // The log ends in an empty line. It adds no text of its own, but the break before it belongs
    // to the selection, hence the second separator.
    QTest::newRow("Ctrl+Shift+End") << QKeySequence("Ctrl+Shift+End") << QString("pierwsza linia%1druga%1").arg(br);
    QTest::newRow("Ctrl+A") << QKeySequence("Ctrl+A") << QString("pierwsza linia%1druga%1").arg(br);
}

void TForm1Test::logKeyboardSelection()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, selected);
    Session s({}, false);
    const QStringList lines{"pierwsza linia", "druga", ""};
    for (const QString& l : lines)
        s.form->LogLine(l.toStdString());
    TMemo* log = s.log();
    s.form->activateWindow();
    // Key events and focus need an active window, and activation is asynchronous even on the
    // offscreen platform, so the test waits for it.
    QVERIFY(QTest::qWaitForWindowActive(s.form.get(), eventWaitMs()));
    log->setFocus();
    // The lines have to be in the document before the cursor is placed, since the keys act on what
    // the document holds at that moment.
    log->flushLines();
    log->moveCursor(QTextCursor::Start);
    QTest::keySequence(log, keys);
    QCOMPARE(log->textCursor().selectedText(), selected);

    // What is selected is copied; typing, deleting and pasting change nothing.
    QTest::keySequence(log, QKeySequence::Copy);
    // Copying turns the paragraph separators into newlines, so the clipboard holds ordinary text.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString(selected).replace(QChar::ParagraphSeparator, '\n'));
    QTest::keyClicks(log, "x");
    QTest::keyClick(log, Qt::Key_Backspace);
    QTest::keyClick(log, Qt::Key_Delete);
    // The clipboard holds the selection copied just above, so a paste that went through would
    // change the lines.
    QTest::keySequence(log, QKeySequence::Paste);
    QCOMPARE(log->lines(), lines);
}

void TForm1Test::logFocusFrame()
{
    Session s({}, false);
    TMemo* log = s.log();
    const QColor highlight = log->palette().color(QPalette::Highlight);
    // Draws the log anew at each call and samples the middle of the left, right, top and bottom
    // edge. The middle avoids the corners, where two edges meet.
    auto edges = [log] {
        const QImage image = log->grab().toImage();
        const int w = image.width();
        const int h = image.height();
        return QList<QColor>{image.pixelColor(0, h / 2), image.pixelColor(w - 1, h / 2), image.pixelColor(w / 2, 0),
                             image.pixelColor(w / 2, h - 1)};
    };
    s.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.form.get(), eventWaitMs()));
    // Another control takes the focus first, so that the test sees the frame without focus before
    // it sees it with focus.
    s.get<QLineEdit>("eK")->setFocus();
    for (const QColor& c : edges())
        QVERIFY2(c != highlight, qPrintable(c.name()));
    log->setFocus();
    QVERIFY(log->hasFocus());
    for (const QColor& c : edges())
        QCOMPARE(c, highlight);
}

void TForm1Test::qtTranslations_data()
{
    QTest::addColumn<QLocale>("locale");
    // Whether a translator is expected. For other languages than Polish none is installed, and the
    // captions stay English.
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("cancel"); // a standard button's caption
    QTest::newRow("Polish, Poland") << QLocale(QLocale::Polish, QLocale::Poland) << true << "Anuluj";
    QTest::newRow("Polish") << QLocale(QLocale::Polish) << true << "Anuluj";
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << false << "Cancel";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << false << "Cancel";
}

void TForm1Test::qtTranslations()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, installed);
    QFETCH(QString, cancel);
    QCoreApplication& app = *QCoreApplication::instance();
    // Translators installed earlier are remembered, so that the clean-up below takes out just the
    // ones added by this row.
    const QList<QTranslator*> before = app.findChildren<QTranslator*>();
    QCOMPARE(installQtTranslations(app, locale), installed);
    // Looked up while the translator is still installed, and compared after the clean-up.
    const QString translatedCancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    QList<QTranslator*> added = app.findChildren<QTranslator*>();
    added.removeIf([&](QTranslator* t) { return before.contains(t); });
    for (QTranslator* t : added) {
        // Removed from the application before it is deleted, so the rows and tests that follow see
        // the captions they had before.
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    QCOMPARE(added.size(), installed ? 1 : 0);
    QCOMPARE(translatedCancel, cancel);
}

namespace {

// The test thread's scheduling, read straight from the system.
struct Scheduling {
    int policy = 0;
    int nice = 0;
    int rtPriority = 0;
};

// Reads a thread by its kernel id, so the result comes from the system and not from what the
// window believes it has set.
Scheduling schedulingOf(pid_t tid)
{
    Scheduling s;
    // The system reports the reset-on-fork flag in the same number as the policy. Without the
    // mask, a thread with that flag would compare unequal to SCHED_OTHER or SCHED_RR.
    s.policy = ::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
    // On Linux the nice value belongs to a thread, and PRIO_PROCESS accepts a thread id, so this
    // is not the value of the whole process.
    s.nice = ::getpriority(PRIO_PROCESS, tid);
    sched_param param{};
    ::sched_getparam(tid, &param);
    s.rtPriority = param.sched_priority;
    return s;
}

// What a thread the caller starts now begins with.
Scheduling newThreadScheduling()
{
    Scheduling s;
    // The join comes before s goes out of scope or is read, so the thread may write to it by
    // reference. A new thread takes over its creator's scheduling unless the reset-on-fork flag is
    // set, and that is what callers want to find out.
    std::thread([&s] { s = schedulingOf(::gettid()); }).join();
    return s;
}

// Brings the test thread to normal priority (SCHED_OTHER, nice 0) for a test, whatever the
// suite was started under (`nice -n 10 ctest`), and puts back the scheduling it found when the
// test ends, however it ends. An unprivileged thread started above nice 0 cannot come down:
// normal() then says so and the test expects what the window shows for such a thread.
class NormalPriorityDuringTest {
public:
    // The member initialiser saves the present scheduling before the body changes anything.
    // Declare the object before the Session, so that the window opens at normal priority and is
    // destroyed before the old priority returns.
    NormalPriorityDuringTest() : start_(schedulingOf(::gettid()))
    {
        // SCHED_OTHER accepts a static priority of 0 and no other, which the empty braces supply.
        sched_param param{};
        ::sched_setscheduler(0, SCHED_OTHER, &param);
        ::setpriority(PRIO_PROCESS, ::gettid(), 0);
        // The outcome is read back from the system, so refused calls show up here without their
        // return values being looked at.
        const Scheduling now = schedulingOf(::gettid());
        normal_ = now.policy == SCHED_OTHER && now.nice == 0;
    }
    ~NormalPriorityDuringTest()
    {
        // First ordinary scheduling, then the nice value, and last the old policy if it was
        // another one, with the priority saved for it.
        sched_param param{};
        ::sched_setscheduler(0, SCHED_OTHER, &param);
        ::setpriority(PRIO_PROCESS, ::gettid(), start_.nice);
        if (start_.policy != SCHED_OTHER) {
            param.sched_priority = start_.rtPriority;
            ::sched_setscheduler(0, start_.policy, &param);
        }
    }
    bool normal() const { return normal_; }

private:
    Scheduling start_;
    bool normal_ = false;
};

// The test thread as an unprivileged user's: soft limits of 0 for nice and real-time priority
// and, where it has it, CAP_SYS_NICE out of its effective set. A thread may always lower its
// own soft limits and effective set, and restore both from what it keeps.
class Unprivileged {
public:
    Unprivileged()
    {
        ::getrlimit(RLIMIT_NICE, &nice_);
        ::getrlimit(RLIMIT_RTPRIO, &rtprio_);
        // Just the soft limits go to 0. The hard limits are kept as they were, since raising a
        // soft limit again is allowed up to the hard one.
        const rlimit none{0, nice_.rlim_max};
        const rlimit noRt{0, rtprio_.rlim_max};
        ok_ = ::setrlimit(RLIMIT_NICE, &none) == 0 && ::setrlimit(RLIMIT_RTPRIO, &noRt) == 0 &&
              ::syscall(SYS_capget, &header_, caps_) == 0;
        // Version 3 of the capability interface splits the 64 bits over two structures; the macros
        // pick the right structure and the bit in it. The permitted set is left as it was, and
        // that is what lets the destructor switch the capability on again.
        __user_cap_data_struct dropped[2] = {caps_[0], caps_[1]};
        dropped[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
        ok_ = ok_ && ::syscall(SYS_capset, &header_, dropped) == 0;
    }
    ~Unprivileged()
    {
        ::syscall(SYS_capset, &header_, caps_);
        ::setrlimit(RLIMIT_NICE, &nice_);
        ::setrlimit(RLIMIT_RTPRIO, &rtprio_);
    }
    bool ok() const { return ok_; }

private:
    rlimit nice_{};
    rlimit rtprio_{};
    // Process id 0 in the header means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps_[2]{};
    bool ok_ = false;
};

// The object names of the three menu actions, from lowest to highest priority.
const char* const kPriorityItems[] = {"Normalny1", "Wysoki1", "Rzeczywisty1"};

// A list and not a single name, because it can be empty: a thread at none of the three priorities
// has no check mark. Two marks at once would show as well.
QStringList checkedPriorityItems(const Session& s)
{
    QStringList checked;
    for (const char* name : kPriorityItems)
        if (s.form->findChild<QAction*>(name)->isChecked())
            checked << name;
    return checked;
}

// The text ends at the opening bracket because tests compare it with startsWith(), which leaves
// the reason in the brackets open.
const QString kPriorityRefused = QStringLiteral("Nie można zmienić priorytetu wątku: brak uprawnień (");

// A thread whose scheduling the test sets, and which refuses as the kernel does: a lower nice
// value than `lowestNice` (when lower than the present one) with EACCES, real time with EPERM.
class FakeScheduler : public ThreadScheduler {
public:
    int setNice(int nice) override
    {
        // A higher nice value is accepted without conditions. With nice_ at -10 and lowestNice at
        // -15, a request for -12 passes and one for -20 is refused; a refusal changes nothing.
        if (nice < nice_ && nice < lowestNice)
            return EACCES;
        nice_ = nice;
        return 0;
    }
    // Going back to SCHED_OTHER is allowed whatever realTimeAllowed says. The second argument, the
    // static priority, is ignored.
    int setPolicy(int policy, int) override
    {
        if (policy != SCHED_OTHER && !realTimeAllowed)
            return EPERM;
        policy_ = policy;
        return 0;
    }
    int nice() const override { return nice_; }
    int policy() const override { return policy_; }

    // The state is public so that a test can set the starting point before the call. The defaults
    // describe a thread at normal priority that may do anything.
    int policy_ = SCHED_OTHER;
    int nice_ = 0;
    bool realTimeAllowed = true;
    int lowestNice = -20;
};

} // namespace

void TForm1Test::addedItemsHaveKeys_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QKeySequence>("keys");
    // Some actions stay disabled until a run has given them a result. Empty means that the action
    // is usable as soon as the file is loaded.
    QTest::addColumn<QString>("run");   // the run that enables the item, if one must
    QTest::addColumn<QString>("focus"); // the control that has the keyboard
    QTest::newRow("Zapisz podział") << "ZapiszPodzial1" << QKeySequence("Ctrl+Shift+S") << "" << "Button2";
    QTest::newRow("Wczytaj podział") << "WczytajPodzial1" << QKeySequence("Ctrl+Shift+O") << "" << "Button2";
    QTest::newRow("Przeszukiwanie podzbiorów") << "PrzeszukiwaniePodzbiorow1" << QKeySequence("Ctrl+F") << ""
                                               << "lAtrybuty";
    QTest::newRow("Ustawienia oceny") << "UstawieniaOceny1" << QKeySequence("Ctrl+E") << "" << "eK";
    // The log has keys of its own for copying and selecting, so a shortcut of the window must get
    // through while the log has the focus.
    QTest::newRow("Wykres dokładności, from the log")
        << "WykresDokladnosci1" << QKeySequence("Ctrl+D") << "Button3" << "Log";
    QTest::newRow("Macierz pomyłek, from the log")
        << "MacierzPomylek1" << QKeySequence("Ctrl+M") << "Button2" << "Log";
    QTest::newRow("Macierz pomyłek, from the K box")
        << "MacierzPomylek1" << QKeySequence("Ctrl+M") << "Button2" << "eK";
    // Ctrl+A means something else in the log, where it selects the text; with the list focused it
    // must reach the tick action.
    QTest::newRow("Zaznacz wszystkie") << "tickAllAttributes" << QKeySequence("Ctrl+A") << "" << "lAtrybuty";
    QTest::newRow("Odznacz wszystkie") << "untickAllAttributes" << QKeySequence("Ctrl+Shift+A") << "" << "lAtrybuty";
    QTest::newRow("Odwróć zaznaczenie") << "invertAttributeTicks" << QKeySequence("Ctrl+I") << "" << "lAtrybuty";
}

void TForm1Test::addedItemsHaveKeys()
{
    QFETCH(QString, item);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, run);
    QFETCH(QString, focus);
    Session s;
    s.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.form.get(), eventWaitMs()));
    if (!run.isEmpty())
        s.button(qPrintable(run))->click();
    auto* action = s.form->findChild<QAction*>(item);
    QVERIFY(action && action->isEnabled());
    QCOMPARE(action->shortcut(), keys); // as its menu shows it
    auto* target = s.get<QWidget>(qPrintable(focus));
    target->setFocus();
    // A shortcut claimed by two actions is ambiguous in Qt and triggers neither, so the count of 1
    // also rules out a clash.
    QSignalSpy triggered(action, &QAction::triggered);
    QTest::keySequence(target, keys);
    QCOMPARE(triggered.count(), 1);
}

void TForm1Test::addedItemsHaveMnemonics()
{
    // The design's items as it gives them; each added item with a letter of its own in its menu.
    const QStringList design = {"Normalny1", "Wysoki1", "Rzeczywisty1", "Kopiuj1", "Wytnij1",
                                "Wklej1", "Zaznaczwszystko1", "Zapiszwpliku1"};
    Session s;
    for (const char* name : {"PopupMenu1", "PopupMenu2", "attributeMenu"}) {
        // Started afresh for each menu: letters have to differ within a menu, while two menus may
        // share one.
        QStringList letters;
        for (const QAction* a : s.get<QMenu>(name)->actions()) {
            if (a->isSeparator())
                continue;
            // Gives Alt with the letter marked by & in the text, or an empty sequence if no letter
            // is marked.
            const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
            if (design.contains(a->objectName())) {
                QVERIFY2(mnemonic.isEmpty(), qPrintable(a->text()));
                continue;
            }
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(a->text()));
            QVERIFY2(!letters.contains(mnemonic.toString()), qPrintable(a->text()));
            letters << mnemonic.toString();
        }
    }
}

void TForm1Test::priorityMenu_data()
{
    QTest::addColumn<QStringList>("items"); // triggered in turn, from normal priority
    // The policy and nice value that the thread must have after the last item, whatever came
    // before.
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("nice"); // under SCHED_OTHER
    QTest::newRow("Wysoki") << QStringList{"Wysoki1"} << SCHED_OTHER << -10;
    // Under real time the nice value isn't compared; the static priority is, and it has to be the
    // highest the policy allows.
    QTest::newRow("Rzeczywisty") << QStringList{"Rzeczywisty1"} << SCHED_RR << 0;
    QTest::newRow("Wysoki, then Rzeczywisty") << QStringList{"Wysoki1", "Rzeczywisty1"} << SCHED_RR << 0;
    QTest::newRow("Rzeczywisty, then Wysoki") << QStringList{"Rzeczywisty1", "Wysoki1"} << SCHED_OTHER << -10;
    QTest::newRow("Rzeczywisty, then Normalny") << QStringList{"Rzeczywisty1", "Normalny1"} << SCHED_OTHER << 0;
    QTest::newRow("Wysoki, then Normalny") << QStringList{"Wysoki1", "Normalny1"} << SCHED_OTHER << 0;
    QTest::newRow("Wysoki twice") << QStringList{"Wysoki1", "Wysoki1"} << SCHED_OTHER << -10;
}

void TForm1Test::priorityMenu()
{
    QFETCH(QStringList, items);
    QFETCH(int, policy);
    QFETCH(int, nice);
    // Declared first, so the window that opens next finds a thread at normal priority and ticks
    // the matching item.
    NormalPriorityDuringTest normal;
    Session s({}, false);
    const pid_t tid = ::gettid();
    // A thread that could not be brought to nice 0 is at none of the menu's priorities, and
    // every change below is refused.
    QCOMPARE(checkedPriorityItems(s), normal.normal() ? QStringList{"Normalny1"} : QStringList{});
    // Refusals are recognised by this count growing, so that the test works both where raising the
    // priority is permitted and where it isn't.
    const int infosBefore = int(s.dialogs.infos.size());
    for (const QString& item : items) {
        const QStringList checkedBefore = checkedPriorityItems(s);
        s.form->findChild<QAction*>(item)->trigger();
        if (s.dialogs.infos.size() > infosBefore) {
            // A system that refuses the raise: it says so, and the check mark stays.
            QVERIFY2(s.dialogs.infos.last().startsWith(kPriorityRefused), qPrintable(s.dialogs.infos.last()));
            QCOMPARE(checkedPriorityItems(s), checkedBefore);
            return;
        }
        // One mark exactly, so the item chosen before has lost its own.
        QCOMPARE(checkedPriorityItems(s), QStringList{item});
    }

    const Scheduling now = schedulingOf(tid);
    QCOMPARE(now.policy, policy);
    if (policy == SCHED_OTHER)
        QCOMPARE(now.nice, nice);
    else
        QCOMPARE(now.rtPriority, ::sched_get_priority_max(policy));
    // Only the window's thread: threads it starts now (a search's workers) begin at normal priority.
    const Scheduling worker = newThreadScheduling();
    QCOMPARE(worker.policy, SCHED_OTHER);
    QCOMPARE(worker.nice, 0);
}

void TForm1Test::priorityRefused_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("Wysoki") << "Wysoki1";
    QTest::newRow("Rzeczywisty") << "Rzeczywisty1";
}

void TForm1Test::priorityRefused()
{
    QFETCH(QString, item);
    NormalPriorityDuringTest normal;
    Session s({}, false);
    {
        // The rights are taken away after the window has opened and given back at the closing
        // brace, before the results are checked and before the old priority is restored. A failing
        // QVERIFY in the block gives them back too.
        Unprivileged unprivileged;
        QVERIFY(unprivileged.ok());
        s.form->findChild<QAction*>(item)->trigger();
    }
    QCOMPARE(s.dialogs.infos.size(), 1);
    QVERIFY2(s.dialogs.infos.first().startsWith(kPriorityRefused), qPrintable(s.dialogs.infos.first()));
    // From normal priority the message names what is still in force. A thread at none of the three
    // has nothing to name, so that sentence has to be missing.
    if (normal.normal()) {
        QVERIFY2(s.dialogs.infos.first().endsWith("\nPriorytet w mocy: Normalny."), qPrintable(s.dialogs.infos.first()));
        QCOMPARE(checkedPriorityItems(s), QStringList{"Normalny1"});
        QCOMPARE(schedulingOf(::gettid()).policy, SCHED_OTHER);
        QCOMPARE(schedulingOf(::gettid()).nice, 0);
    } else {
        QVERIFY2(!s.dialogs.infos.first().contains("Priorytet w mocy"), qPrintable(s.dialogs.infos.first()));
        QCOMPARE(checkedPriorityItems(s), QStringList{});
    }
}

void TForm1Test::priorityChange_data()
{
    // The columns fall into three groups: the thread and its rights beforehand, the priority asked
    // for, and then what is reported and what the thread really has.
    QTest::addColumn<int>("policy"); // before
    QTest::addColumn<int>("nice");
    QTest::addColumn<bool>("realTimeAllowed");
    QTest::addColumn<int>("lowestNice");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("inForce"); // -1: none of the three
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("policyAfter");
    QTest::addColumn<int>("niceAfter");
    const int normal = int(ThreadPriority::Normal);
    const int raised = int(ThreadPriority::Raised);
    const int highest = int(ThreadPriority::Highest);
    QTest::newRow("highest: real time") << SCHED_OTHER << 0 << true << -20 << highest << highest << 0 << SCHED_RR << 0;
    // Nice -20 stands in for real time when that is refused. It counts as the highest priority
    // reached, so the error is 0 although one call failed.
    QTest::newRow("highest: real time refused, nice -20")
        << SCHED_OTHER << 0 << false << -20 << highest << highest << 0 << SCHED_OTHER << -20;
    // Real time is refused, and -20 lies below both the present -10 and the lowest permitted -15.
    // The thread keeps -10, so the report says raised and carries the error of the second attempt.
    QTest::newRow("highest: both refused") << SCHED_OTHER << -10 << false << -15 << highest << raised << EACCES
                                           << SCHED_OTHER << -10;
    QTest::newRow("raised from real time") << SCHED_RR << 0 << true << -20 << raised << raised << 0 << SCHED_OTHER
                                           << -10;
    // Nice -10 is refused, and the thread must still be at real time afterwards. A failed change
    // may not cost it the priority it had.
    QTest::newRow("raised refused: real time stays")
        << SCHED_RR << 0 << true << 0 << raised << highest << EACCES << SCHED_RR << 0;
    QTest::newRow("normal from nice -20") << SCHED_OTHER << -20 << false << 0 << normal << normal << 0 << SCHED_OTHER
                                          << 0;
    // Going from 5 to 0 is a raise too, so it needs permission. Nice 5 is none of the three
    // priorities, hence -1.
    QTest::newRow("normal refused under nice 5")
        << SCHED_OTHER << 5 << false << 5 << normal << -1 << EACCES << SCHED_OTHER << 5;
}

void TForm1Test::priorityChange()
{
    QFETCH(int, policy);
    QFETCH(int, nice);
    QFETCH(bool, realTimeAllowed);
    QFETCH(int, lowestNice);
    QFETCH(int, wanted);
    QFETCH(int, inForce);
    QFETCH(int, error);
    QFETCH(int, policyAfter);
    QFETCH(int, niceAfter);
    FakeScheduler thread;
    thread.policy_ = policy;
    thread.nice_ = nice;
    thread.realTimeAllowed = realTimeAllowed;
    thread.lowestNice = lowestNice;
    const PriorityChange change = setThreadPriority(ThreadPriority(wanted), thread);
    // inForce may be empty, and the test maps that to -1 so that the rows can hold plain integers.
    QCOMPARE(change.inForce ? int(*change.inForce) : -1, inForce);
    QCOMPARE(change.error, error);
    QCOMPARE(thread.policy(), policyAfter);
    QCOMPARE(thread.nice(), niceAfter);
}

void TForm1Test::saveLog_data()
{
    // The name as typed in the dialog, and the name under which the file must then be found.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("txt added to a bare name") << "raport" << "raport.txt";
    QTest::newRow("own extension kept") << "wynik.log" << "wynik.log";
}

void TForm1Test::saveLog()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    Session s({}, false);
    s.form->LogLine("Zażółć gęślą jaźń");
    s.form->LogLine("");
    s.form->LogLine("ACC sr.=0.5000");
    // The file exists beforehand under the final name. For "raport" that is raport.txt, so adding
    // the extension must lead to the existing file and replace it.
    QFile(s.dir.filePath(written)).open(QIODevice::WriteOnly); // an older file is replaced
    s.dialogs.saveAnswer = s.dir.filePath(chosen);
    s.form->findChild<QAction*>("Zapiszwpliku1")->trigger();

    QCOMPARE(s.dialogs.saveFilter, QStringLiteral("Pliki tekstowe (*.txt);;Wszystkie pliki (*)"));
    QVERIFY(s.dialogs.errors.size() == 1); // the missing default data file only
    // The bytes are Windows-1250: ż is BF, ś is 9C, ą is B9. Each line ends in CR LF, the last one
    // included, and the empty line is kept.
    QCOMPARE(readAll(s.dir.filePath(written)),
             QByteArray("Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\r\n\r\nACC sr.=0.5000\r\n"));
}

void TForm1Test::saveLogFailureKeepsLog()
{
    Session s({}, false);
    s.form->LogLine("pierwsza");
    s.form->LogLine("druga");
    // The folder "brak" doesn't exist, so the file can't be created and the system answers ENOENT.
    const QString path = s.dir.filePath("brak/raport.txt");
    s.dialogs.saveAnswer = path;
    s.form->findChild<QAction*>("Zapiszwpliku1")->trigger();

    // The first error is the missing data file at start-up, the second comes from the save.
    QCOMPARE(s.dialogs.errors.size(), 2);
    QVERIFY2(s.dialogs.errors.last().contains(QDir::toNativeSeparators(path)), qPrintable(s.dialogs.errors.last()));
    QVERIFY2(s.dialogs.errors.last().contains(QString::fromLocal8Bit(strerror(ENOENT))),
             qPrintable(s.dialogs.errors.last()));
    QCOMPARE(s.log()->lines(), (QStringList{"pierwsza", "druga"}));
    QVERIFY(!QFile::exists(path));
}

void TForm1Test::saveLogFailureKeepsOldFile()
{
    Session s({}, false);
    s.form->LogLine("nowy raport, dłuższy niż limit rozmiaru pliku");
    const QString path = s.dir.filePath("raport.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stary\r\n");
    }
    s.dialogs.saveAnswer = path;
    // A file size limit fails the write as a full disk would, also for root.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered, since a hard limit can't be raised again without privileges.
    // The report is longer than 16 bytes, so its write fails.
    rlimit small = previous;
    small.rlim_cur = 16;
    // Exceeding the limit sends SIGXFSZ, which ends the process by default. With the signal
    // ignored, write() fails with EFBIG instead, and that is the error the message has to show.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    // Limit and signal handler are put back straight after this and before the first check,
    // because a failing check leaves the function and the limit would stay for all later tests.
    s.form->findChild<QAction*>("Zapiszwpliku1")->trigger();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(s.dialogs.errors.size(), 2); // the missing default data file, then the save
    QVERIFY2(s.dialogs.errors.last().contains(QDir::toNativeSeparators(path)), qPrintable(s.dialogs.errors.last()));
    QVERIFY2(s.dialogs.errors.last().contains(QString::fromLocal8Bit(strerror(EFBIG))),
             qPrintable(s.dialogs.errors.last()));
    QCOMPARE(readAll(path), QByteArray("stary\r\n"));
    // The old file must be alone in the directory: a partly written temporary file left behind
    // would appear here, also under a hidden name.
    QCOMPARE(QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"raport.txt"});
}

void TForm1Test::groupCaptionOnFrame_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Pliki") << "GroupBox1";
    QTest::newRow("Analiza zawartości") << "GroupBox2";
}

// As drawn: the frame's top line runs through the caption's height, breaks for the caption and
// passes above every control in the box (the thread count's caption and slider sit just below).
void TForm1Test::groupCaptionOnFrame()
{
    // The box is examined as an image, since neither the position of the line nor that of the
    // caption can be asked from the widget.
    QFETCH(QString, name);
    Session s;
    auto* box = s.get<QGroupBox>(qPrintable(name));
    const QImage image = box->grab().toImage();
    const QColor background = box->palette().color(QPalette::Window);

    // The line's rows half way across, where nothing else is drawn that high.
    const int across = image.width() / 2;
    // Walks down from the top edge to the first row that isn't background, then on to the last row
    // of the line, so a line several pixels thick is covered. If there is no line, lineTop ends at
    // the image height and the check below fails.
    int lineTop = 0;
    while (lineTop < image.height() && image.pixelColor(across, lineTop) == background)
        ++lineTop;
    int lineBottom = lineTop;
    while (lineBottom + 1 < image.height() && image.pixelColor(across, lineBottom + 1) != background)
        ++lineBottom;
    QVERIFY(lineTop < image.height());
    // A child's y is relative to the box, as are the rows of the image, so the two can be
    // compared. Hidden children may lie anywhere and are passed over.
    for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(box))
            QVERIFY2(w->y() > lineBottom, qPrintable(w->objectName() + " at " + QString::number(w->y())));

    // The caption's ink: what is drawn above and below the line within the caption's height.
    const QFontMetrics fm = box->fontMetrics();
    // The start values mean that nothing has been found: with no ink, inkTop stays -1 and the
    // check below fails before inkLeft and inkRight are used.
    int inkTop = -1, inkBottom = -1, inkLeft = image.width(), inkRight = -1;
    const int captionEnd = 16 + fm.horizontalAdvance(box->title());
    for (int y = 0; y < fm.height(); ++y) {
        // The rows of the line are left out, because its pixels would otherwise count as part of
        // the caption.
        if (y >= lineTop && y <= lineBottom)
            continue;
        // Starting at 2 keeps the left side of the frame out of the search.
        for (int x = 2; x < captionEnd; ++x)
            if (image.pixelColor(x, y) != background) {
                inkTop = inkTop < 0 ? y : inkTop;
                inkBottom = y;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    }
    // Ink above the first row of the line and below its last one means that the line runs through
    // the height of the letters.
    QVERIFY2(inkTop >= 0 && inkTop < lineTop && lineBottom < inkBottom,
             qPrintable(QStringLiteral("caption rows %1-%2, line rows %3-%4")
                            .arg(inkTop)
                            .arg(inkBottom)
                            .arg(lineTop)
                            .arg(lineBottom)));
    // The line stops short of the caption on either side.
    for (int y = lineTop; y <= lineBottom; ++y) {
        QCOMPARE(image.pixelColor(inkLeft - 1, y), background);
        QCOMPARE(image.pixelColor(inkRight + 1, y), background);
    }
}

void TForm1Test::resizeFollowsAnchors_data()
{
    // Opening geometry in the parent, and after the window grows by 200 x 100.
    QTest::addColumn<QString>("name");
    // Both rectangles are x, y, width and height in the parent's coordinates.
    QTest::addColumn<QRect>("opening");
    QTest::addColumn<QRect>("grown");
    // Takes the name twice, as the row's title and as the value of the name column, so that the
    // two can't differ.
    auto row = [](const char* name, QRect opening, QRect grown) { QTest::newRow(name) << name << opening << grown; };
    row("GroupBox1", {8, 8, 649, 137}, {8, 8, 849, 137});
    row("eBazaWiedzy", {16, 39, 577, 21}, {16, 39, 777, 21});
    // This button moves right with the edge and keeps its width, 610 to 810, while the edit box
    // beside it grows from 577 to 777 and keeps the gap between them.
    row("SpeedButton1", {610, 38, 23, 22}, {810, 38, 23, 22});
    row("tbPodzial", {9, 77, 584, 29}, {9, 77, 784, 29});
    row("Button1", {16, 109, 577, 25}, {16, 109, 777, 25});
    row("GroupBox2", {8, 151, 649, 160}, {8, 151, 849, 160});
    row("tbWatki", {521, 7, 126, 29}, {521, 7, 326, 29});
    row("Button2", {372, 87, 170, 25}, {372, 87, 170, 25});
    row("Button3", {372, 124, 170, 25}, {372, 124, 170, 25});
    row("lAtrybuty", {12, 32, 121, 117}, {12, 32, 121, 117});
    row("eK", {468, 62, 74, 21}, {468, 62, 74, 21});
    row("cbLoguj", {8, 535, 97, 17}, {8, 635, 97, 17});
    // Panel1 grows in both directions, and the log inside it has to follow to the same 849 x 312.
    row("Panel1", {8, 317, 649, 212}, {8, 317, 849, 312});
    row("Log", {0, 0, 649, 212}, {0, 0, 849, 312});
    row("Pasek", {111, 535, 542, 16}, {111, 635, 742, 16});
    row("StatusBar", {0, 554, 661, 19}, {0, 654, 861, 19});
}

void TForm1Test::resizeFollowsAnchors()
{
    QFETCH(QString, name);
    QFETCH(QRect, opening);
    QFETCH(QRect, grown);
    Session s({}, false);
    auto* w = s.form->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(s.form->size(), QSize(661, 573));
    QCOMPARE(w->geometry(), opening);

    // Below the minimum of 661 x 573, so the request is held at the minimum and the controls must
    // not have moved.
    s.form->resize(400, 300);
    QTest::qWait(0);
    QCOMPARE(s.form->size(), QSize(661, 573));
    QCOMPARE(w->geometry(), opening);

    // 661 + 200 by 573 + 100. The size and the geometry may arrive with later events, so both
    // comparisons are repeated until the time limit.
    s.form->resize(861, 673);
    QTRY_COMPARE_WITH_TIMEOUT(s.form->size(), QSize(861, 673), eventWaitMs());
    QTRY_COMPARE_WITH_TIMEOUT(w->geometry(), grown, eventWaitMs());
}


void TForm1Test::searchWithoutEarlierRun_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("fixed K") << "Button4";
    QTest::newRow("every K") << "Button5";
}

void TForm1Test::searchWithoutEarlierRun()
{
    QFETCH(QString, button);
    Session s;
    TButton* b = s.button(qPrintable(button));
    b->show(); // hidden in the program; shown only here to click it
    s.get<QCheckBox>("cbLoguj")->setChecked(false); // a million lines for every K otherwise
    // Out of range on purpose: the fixed-K search corrects it to 120 and writes it back, while the
    // search over every K leaves the box alone.
    s.get<QLineEdit>("eK")->setText(QStringLiteral("999"));
    s.get<QSlider>("tbWatki")->setValue(2);
    b->click();

    // No fixed-K run or sweep yet: the query set is empty and nothing beats accuracy 0.
    const QString zero = QString::fromStdString(brevold::formatAcc(0.0, localeDecimalSeparator()));
    const QStringList lines = s.log()->lines();
    QVERIFY(lines.contains(QStringLiteral("Atrybuty=   K=1   Total accuracy=") + zero));
    QCOMPARE(s.status(), QStringLiteral("Total accuracy=") + zero);
    QCOMPARE(s.get<QLineEdit>("eK")->text(), button == "Button4" ? QStringLiteral("120") : QStringLiteral("999"));
    QCOMPARE(b->Tag, 0);
    QCOMPARE(b->text(), QStringLiteral("Kombinacje"));
    for (const char* name : kLockSet)
        QVERIFY2(s.get<QWidget>(name)->isEnabled(), name);
}

void TForm1Test::searchStopsAndStaysResponsive_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("fixed K") << "Button4";
    QTest::newRow("every K") << "Button5";
}

void TForm1Test::searchStopsAndStaysResponsive()
{
    QFETCH(QString, button);
    Session s;
    s.button("Button2")->click(); // leaves the last fold assembled for the search
    TButton* b = s.button(qPrintable(button));
    b->show();
    auto* bar = s.get<QProgressBar>("Pasek");
    // Counted by the timer. If the search blocked the window's thread, the timer couldn't fire and
    // the count would stay at 0.
    int ticks = 0;
    int tagAfterStop = -1;
    bool enabledAfterStop = true;
    bool logVisible = false;
    QString captionWhileRunning;
    QTimer clicker;
    clicker.setInterval(1);
    connect(&clicker, &QTimer::timeout, [&] {
        ++ticks; // the window's thread keeps serving timers while the workers run
        // A value of 50 shows that the search is well under way; tag 1 makes sure that the click
        // stops it and doesn't start it.
        if (b->Tag == 1 && bar->value() >= 50) {
            captionWhileRunning = b->text();
            logVisible = s.log()->isVisible();
            b->click();
            tagAfterStop = b->Tag;
            enabledAfterStop = b->isEnabled();
            clicker.stop();
        }
    });
    clicker.start();
    b->click();

    QCOMPARE(captionWhileRunning, QStringLiteral("Stop"));
    QVERIFY(logVisible); // the search leaves the log visible
    QCOMPARE(tagAfterStop, 2);
    QVERIFY(!enabledAfterStop);
    QVERIFY(ticks > 1);
    // 13 attributes give masks up to 8191. The margin of 100 leaves room for masks finished
    // between the click and the end of the workers.
    QVERIFY(bar->value() < bar->maximum() - 100); // stopped well before the end
    QCOMPARE(bar->maximum(), (1 << 13) - 1);
    const QStringList lines = s.log()->lines();
    QVERIFY(lines.size() > 50);
    QVERIFY(lines.contains(QStringLiteral("Optymalne:")));
    QVERIFY(lines.last().startsWith("Czas pracy: "));
    QVERIFY(s.status().startsWith("Total accuracy="));
    QCOMPARE(b->Tag, 0);
    QVERIFY(b->isEnabled());
    QCOMPARE(b->text(), QStringLiteral("Kombinacje"));
    for (const char* name : kLockSet)
        QVERIFY2(s.get<QWidget>(name)->isEnabled(), name);
}

void TForm1Test::searchRefusedBeyond31Attributes()
{
    // 4 objects with 32 attributes and the labels 1, 2, 1, 2. That is below the load limit of 100,
    // so the file loads, but one attribute more than a search accepts.
    QByteArray data;
    for (int o = 0; o < 4; ++o) {
        for (int a = 0; a < 32; ++a)
            data += QByteArray::number(o + a) + ' ';
        data += QByteArray::number(1 + o % 2) + '\n';
    }
    Session s(data, false);
    QVERIFY(s.button("Button4")->isEnabled());
    s.button("Button4")->show();
    s.button("Button4")->click();
    QCOMPARE(s.dialogs.infos, QStringList{"Maksymalna liczba atrybutow dla przeszukiwania wynosi: 31"});
    // The refusal has to come before the run begins or undo its start: tag 0 and enabled controls
    // show that the window is ready for another action.
    QCOMPARE(s.button("Button4")->Tag, 0);
    for (const char* name : kLockSet)
        QVERIFY2(s.get<QWidget>(name)->isEnabled(), name);
}

void TForm1Test::closeDuringSearchStopsIt_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("fixed K") << "Button4";
    QTest::newRow("every K") << "Button5";
}

void TForm1Test::closeDuringSearchStopsIt()
{
    QFETCH(QString, button);
    Session s;
    s.button("Button2")->click();
    s.button(qPrintable(button))->show();
    auto* bar = s.get<QProgressBar>("Pasek");
    QTimer closer;
    closer.setInterval(1);
    // Unlike a fixed-K run or a sweep, which go on to their end, a search is stopped by the
    // request to close.
    connect(&closer, &QTimer::timeout, [&] {
        if (bar->value() >= 10) {
            s.form->close();
            closer.stop();
        }
    });
    closer.start();
    s.button(qPrintable(button))->click(); // 8192 masks: it ends early only if the close stops it

    QVERIFY(bar->value() < (1 << 13) - 200);
    // The stopped search still writes its closing line, so the log is complete before the window
    // goes.
    QVERIFY(s.log()->lines().last().startsWith("Czas pracy: "));
    QTRY_VERIFY_WITH_TIMEOUT(!s.form->isVisible(), eventWaitMs());
}

namespace {

// Bytes this process has read through read() so far.
long long bytesRead()
{
    // The file holds pairs of name and number. rchar counts what read calls returned, from the
    // page cache too, so it shows how much of a file was asked for and not what the disk
    // delivered. If the name isn't found, the result is -1.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Peak resident memory since the last resetPeakResident(), in KB.
long peakResidentKb()
{
    // Read word by word, because the lines of this file differ in form; the number follows
    // directly after the name VmHWM.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmHWM:" && status >> value)
            return value;
    }
    return -1;
}

// Writing 5 to clear_refs sets the peak back to the memory in use now. The temporary stream closes
// at the end of the statement, so the reset is done when the function returns.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

} // namespace

void TForm1Test::badFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("button1"); // enabled for the named file
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("info");
    QTest::newRow("directory") << "directory" << false << "Is a directory." << "";
    // Opening a FIFO for reading waits for a writer, and there is none here, so it must be refused
    // by its type before a plain open could hang the window.
    QTest::newRow("FIFO") << "fifo" << false << "Not a regular file." << "";
    QTest::newRow("6 GB of garbage") << "garbage" << true << "Invalid numeric input." << "";
    // 33554432 bytes are 32 MB, a sixteenth of this file.
    QTest::newRow("512 MB of separators") << "separators" << true << "File too large (over 33554432 bytes)." << "";
    QTest::newRow("labels out of range")
        << "labels" << true << "" << "Etykiety klas muszą być liczbami od 1 do liczby klas (2), napotkano: 3";
    QTest::newRow("distances overflow") << "overflow" << true << "Floating point overflow." << "";
}

void TForm1Test::badFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, button1);
    QFETCH(QString, error);
    QFETCH(QString, info);
    Session s;
    const QString path = s.dir.filePath(QStringLiteral("bad.tab"));
    // The native call takes bytes, so the name goes through the file system's encoding first.
    const QByteArray native = QFile::encodeName(path);
    if (kind == "directory") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == "garbage") {
            // The third field is no number, so the load can end at the first line and has no
            // reason to read the gigabytes behind it.
            f.write("1 2 x\n");
            QVERIFY(f.resize(6LL << 30)); // sparse: costs no disk
        } else if (kind == "separators") {
            // Growing an empty file leaves a hole that reads as zero bytes: there is no line end
            // in it, so the first line goes on to the end of the file.
            QVERIFY(f.resize(512LL << 20));
        } else if (kind == "labels") {
            f.write("1 1\n2 3\n");
        } else {
            // 2e200 squared is 4e400, beyond the range of a double, but each single value is
            // valid.
            f.write("1e200 1\n-1e200 2\n1e200 1\n-1e200 2\n");
        }
    }
    s.dialogs.openAnswer = path;
    // Choosing a file doesn't read it, so the measurements taken below cover the load alone.
    s.get<QToolButton>("SpeedButton1")->click();
    QCOMPARE(s.button("Button1")->isEnabled(), button1);

    // Both figures are taken just before the slider moves; taken any earlier, they would include
    // the start-up load of the default file.
    const long long readBefore = bytesRead();
    resetPeakResident();
    [[maybe_unused]] const long rssBefore = peakResidentKb(); // unused under AddressSanitizer
    s.get<QSlider>("tbPodzial")->setValue(3); // reloads whatever Button1 shows
    const long long read = bytesRead() - readBefore;
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(peakResidentKb() - rssBefore < 64 * 1024, "the load's memory grew with the file");
#endif
    // The bounds are wider than the data needs, because the counter covers the whole process,
    // including the reads of /proc made by the measurement.
    if (kind == "garbage")
        QVERIFY2(read < (16LL << 20), qPrintable(QStringLiteral("read %1 bytes").arg(read)));
    if (kind == "separators") // the first line is looked for up to the data file's bound, no further
        QVERIFY2(read < (33LL << 20), qPrintable(QStringLiteral("read %1 bytes").arg(read)));

    // This kind must load without a word, and its error has to come from the run started next.
    if (kind == "overflow") {
        QVERIFY(s.dialogs.errors.isEmpty());
        s.button("Button2")->click(); // the load is fine; the run's distances are not
        for (const char* name : kLockSet)
            QVERIFY2(s.get<QWidget>(name)->isEnabled(), name);
        QVERIFY(s.log()->isVisible());
    } else {
        for (const char* b : {"Button2", "Button3", "Button4", "Button5"})
            QVERIFY2(!s.button(b)->isEnabled(), b);
        QCOMPARE(s.get<QLabel>("lObiektow")->text(), QStringLiteral("---"));
    }
    QCOMPARE(firstLines(s.dialogs.errors), error.isEmpty() ? QStringList{} : QStringList{error});
    QCOMPARE(firstLines(s.dialogs.infos), info.isEmpty() ? QStringList{} : QStringList{info});
}

// objects x attributes, two overlapping classes, from a fixed seed.
QByteArray syntheticData(int objects, int attrs, unsigned seed)
{
    // The same seed gives the same numbers on each call with the same library. The standard fixes
    // the output of mt19937 but not the method of normal_distribution, so another library may give
    // other values.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    QByteArray out;
    for (int o = 0; o < objects; ++o) {
        // The labels alternate between 1 and 2, so with an even number of objects both classes are
        // equally large.
        const int cls = 1 + o % 2;
        for (int a = 0; a < attrs; ++a)
            out += QByteArray::number(noise(rng) + (a % 3 == 0 ? 0.6 * cls : 0.0), 'f', 3) + ' ';
        out += QByteArray::number(cls) + '\n';
    }
    return out;
}

void TForm1Test::heavyRunsStayResponsive_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("sweep, 1000 objects x 100 attributes") << "sweep";
    QTest::newRow("logged search, 16 workers, 16 attributes") << "search";
}

// The largest loads the window takes: it keeps answering, acts on Stop within one K or one
// mask per worker, and its memory stays bounded (peak resident figures: run this test alone
// under /usr/bin/time -v).
void TForm1Test::heavyRunsStayResponsive()
{
    QFETCH(QString, run);
    const bool sweep = run == "sweep";
    // Sets the peak back so that earlier tests don't count towards the bound at the end.
    resetPeakResident();
    Session s(sweep ? syntheticData(1000, 100, 7) : syntheticData(64, 16, 9), false);
    QVERIFY(s.button("Button2")->isEnabled());
    auto* bar = s.get<QProgressBar>("Pasek");
    int ticks = 0;
    if (sweep) {
        // Untouched, all of it: 2 folds x 500 values of K.
        s.get<QCheckBox>("cbLoguj")->setChecked(false);
        QTimer ticker;
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        s.button("Button3")->click();
        QVERIFY(ticks > 10);
        // One line at the start, 6 for each of two folds, 7 of summary and 2 at the end, 22 in
        // all: the length doesn't depend on the 500 values of K while logging is off.
        QCOMPARE(s.log()->lineCount(), 1 + 2 * 6 + 7 + 2);
        // And stopped at K = 40 of fold 1: fold 1 reports K = 1..40 only.
        s.get<QCheckBox>("cbLoguj")->setChecked(true);
        QTimer clicker;
        clicker.setInterval(0);
        connect(&clicker, &QTimer::timeout, [&] {
            // The bar reaches 40 before K = 40 is worked out, and that K is still finished, so the
            // log holds exactly 40 lines for fold 1.
            if (s.button("Button3")->Tag == 1 && bar->value() >= 40) {
                s.button("Button3")->click();
                clicker.stop();
            }
        });
        clicker.start();
        s.button("Button3")->click();
        QCOMPARE(countPrefixed(section(s.log()->lines(), "Fold 1:", "Optymalne:"), "K="), 40);
    } else {
        s.get<QSlider>("tbWatki")->setValue(4);
        QCOMPARE(s.form->threadCount(), 16);
        // Run first so that the search has a fold to classify; without an earlier run its query
        // set is empty and the load would be far too light.
        s.button("Button2")->click();
        s.button("Button4")->show();
        QTimer ticker;
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        s.button("Button4")->click();
        QVERIFY(ticks > 10);
        // 16 attributes give 65536 masks with one line each, and 5 lines come on top.
        QCOMPARE(s.log()->lineCount(), 65536 + 5);
        // Stopped part way: each of the 16 workers finishes at most the mask it holds.
        int atStop = -1;
        QTimer clicker;
        clicker.setInterval(0);
        connect(&clicker, &QTimer::timeout, [&] {
            if (s.button("Button4")->Tag == 1 && s.log()->lineCount() >= 2000) {
                atStop = s.log()->lineCount();
                s.button("Button4")->click();
                clicker.stop();
            }
        });
        clicker.start();
        s.button("Button4")->click();
        QVERIFY(atStop >= 2000);
        // The 5 closing lines are taken off first. Beyond the count at the click, each of the 16
        // workers may add the one mask it was working on.
        QVERIFY2(s.log()->lineCount() - 5 <= atStop + 16, qPrintable(QString::number(s.log()->lineCount())));
    }
    for (const char* name : kLockSet)
        QVERIFY2(s.get<QWidget>(name)->isEnabled(), name);
#if !defined(__SANITIZE_ADDRESS__) // its quarantine holds on to freed memory by design
    // 400 MB for the whole process, in the KB that the function returns.
    QVERIFY2(peakResidentKb() < 400 * 1024, qPrintable(QStringLiteral("%1 KB").arg(peakResidentKb())));
#endif
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots. The moc output
// is included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TForm1Test)
#include "tform1_test.moc"
