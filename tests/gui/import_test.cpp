// CSV and ARFF files in the window: the attribute list shows the names a file gives, the
// class label lists the class numbers, and a refused file leaves no data behind.
#include "dialogs.h"
#include "session.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <optional>

using namespace windowtest;

// Lets a data column hold an optional answer, where an empty one stands for Cancel and 0 is a real
// column.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Compared as a whole string, so a new file type or a reworded entry in the window has to be
// repeated here. Qt separates the entries by ";;" and selects the first unless told otherwise.
const QString kDataFilter = QStringLiteral("Pliki danych (*.tab *.csv *.tsv *.arff);;Pliki TAB (*.tab);;Pliki CSV i TSV "
                                           "(*.csv *.tsv);;Pliki ARFF (*.arff);;Wszystkie pliki (*)");

// Six objects of three attributes, the third unnamed, two classes named in Polish.
const QByteArray kNamedCsv = "wiek;\"ciśnienie; skurczowe\";;klasa\r\n"
                             "63;145,5;1;tak\r\n67;160;0;nie\r\n41;130;1;tak\r\n"
                             "56;120;0;nie\r\n57;140,25;1;tak\r\n44;128;0;nie\r\n";

// The texts in row order, so a comparison also checks the order and number of the attributes.
QStringList itemTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Loads the way a user does: the bytes go to a file in the session's own folder, its path into the
// field, and Button1 reads it. Messages are not checked here, because some tests expect the load
// to be refused.
void load(Session& s, const QString& name, const QByteArray& bytes)
{
    QFile f(s.dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Closing writes out what QFile still buffers; the window opens the file by itself and could
    // otherwise find it incomplete.
    f.close();
    s.get<QLineEdit>("eBazaWiedzy")->setText(s.dir.filePath(name));
    s.button("Button1")->click();
}

} // namespace

// QTest calls the private slots in the order declared and runs a test once for each row of its
// _data slot. Tests that need a window build a Session of their own, so none depends on what an
// earlier one loaded.
class ImportWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Windows are closed between tests, and closing the last one must not ask the application to
    // quit.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void headerNamesTheAttributes();
    void refusedFileLeavesNoData_data();
    void refusedFileLeavesNoData();
    void openDialogOffersDataFiles();
    void ctrlOOpensTheFileDialog_data();
    void ctrlOOpensTheFileDialog();
    void classColumnAsked_data();
    void classColumnAsked();
    void classColumnKeptOnReload();
    void namesShownEscaped();
    void messageBoxTakesNamesAsPlainText();
};

// The sample mixes several difficulties: semicolons between fields, a quoted name containing a
// semicolon, an empty name, decimal commas and letters beyond ASCII.
void ImportWindowTest::headerNamesTheAttributes()
{
    Session s;
    load(s, QStringLiteral("dane.csv"), kNamedCsv);

    QVERIFY2(s.dialogs.errors.isEmpty() && s.dialogs.infos.isEmpty(), qPrintable(s.dialogs.errors.join('\n')));
    auto* list = s.get<QListWidget>("lAtrybuty");
    // The quotes are gone and the semicolon inside them did not split the name. The empty third
    // name falls back to the attribute's number, and the class column is not listed.
    QCOMPARE(itemTexts(list), (QStringList{"wiek", "ciśnienie; skurczowe", "Atrybut 3"}));
    for (int i = 0; i < list->count(); ++i) {
        QCOMPARE(list->item(i)->checkState(), Qt::Checked);
        // The list is narrow: a name it cuts is shown whole in the tooltip.
        QCOMPARE(list->item(i)->toolTip(), list->item(i)->text());
    }
    QCOMPARE(s.get<QLabel>("lObiektow")->text(), QStringLiteral("6"));
    QCOMPARE(s.get<QLabel>("lKlas")->text(), QStringLiteral("2"));
    // The numbers do not follow the order of appearance: "tak" is in the first data row, yet "nie"
    // is class 1.
    QCOMPARE(s.get<QLabel>("lKlas")->toolTip(), QStringLiteral("Klasa 1: nie\nKlasa 2: tak"));
    // Indices count from 1, so this is the first object's second attribute. The file has "145,5",
    // which shows that the comma was read as a decimal sign and not as a separator.
    QCOMPARE(s.form->workspace().FRawData(1, 2), 145.5);

    // A run goes on the file's data like on any other.
    s.get<QLineEdit>("eK")->setText(QStringLiteral("1"));
    s.button("Button2")->click();
    QCOMPARE(countPrefixed(s.log()->lines(), QStringLiteral("ACC sr.=")), 1);

    // The .tab layout names nothing: the list and the class label are as before.
    s.get<QLineEdit>("eBazaWiedzy")->setText(QStringLiteral("heart_disease.tab"));
    // Names belong to the file that gave them. After a file without names the list falls back to
    // numbers and the class tooltip is emptied, so nothing of dane.csv remains.
    s.button("Button1")->click();
    QCOMPARE(list->item(0)->text(), QStringLiteral("Atrybut 1"));
    QCOMPARE(s.get<QLabel>("lKlas")->toolTip(), QString());
}

void ImportWindowTest::refusedFileLeavesNoData_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("limit"); // a plain message rather than an error box
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("place"); // after "Plik: PATH"
    // Rows are counted from 1 with the header included: the "?" is in the second data row, hence
    // row 3, column 2.
    QTest::newRow("missing value") << "brak.csv" << QByteArray("a,b,k\n1,2,1\n3,?,2\n") << false
                                   << "Brak wartości (puste pole, „?” albo „NA”)." << ", wiersz 3, kolumna 2: „?”.";
    // Row 2 has two fields where the first row has three, so the place named is column 3, the
    // first one missing.
    QTest::newRow("ragged row") << "krotki.csv" << QByteArray("1;2;1\n3;2\n") << false
                                << "Liczba pól w wierszu: 2, w pierwszym wierszu: 3." << ", wiersz 2, kolumna 3.";
    QByteArray classes;
    // Each row brings a class of its own and there is no header, so the limit of 20 is passed
    // exactly at row 21, the row the message names.
    for (int c = 1; c <= 21; ++c)
        classes += "1,k" + QByteArray::number(c) + "\n";
    QTest::newRow("too many classes") << "klasy.csv" << classes << true << "Maksymalna liczba klas wynosi: 20"
                                      << ", wiersz 21.";
    // The fault is in a declaration, not in a data field, so the place has a row and no column.
    QTest::newRow("string attribute") << "tekst.arff" << QByteArray("@attribute s string\n@attribute c {a}\n@data\n")
                                      << false
                                      << "Atrybut „s” jest typu string; przyjmowane są tylko numeric, real, integer "
                                         "i zbiory wartości {…}."
                                      << ", wiersz 1.";
}

// A good file is loaded first, and the count of 3 confirms it. Otherwise an empty list after the
// refusal would prove nothing about the old data being dropped.
void ImportWindowTest::refusedFileLeavesNoData()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, limit);
    QFETCH(QString, message);
    QFETCH(QString, place);
    Session s;
    load(s, QStringLiteral("dane.csv"), kNamedCsv);
    QCOMPARE(s.get<QListWidget>("lAtrybuty")->count(), 3);

    load(s, name, bytes);
    const QString text = message + "\nPlik: " + QDir::toNativeSeparators(s.dir.filePath(name)) + place;
    // Comparing the whole list with a single text also rules out a second message of the same
    // kind.
    QCOMPARE(limit ? s.dialogs.infos : s.dialogs.errors, QStringList{text});
    QCOMPARE(s.get<QListWidget>("lAtrybuty")->count(), 0);
    QCOMPARE(s.get<QLabel>("lKlas")->text(), QStringLiteral("---"));
    QCOMPARE(s.get<QLabel>("lKlas")->toolTip(), QString());
    // The buttons are disabled, since there is no data left to run on.
    for (const char* b : {"Button2", "Button3", "Button4", "Button5"})
        QVERIFY2(!s.button(b)->isEnabled(), b);
}

// The chosen file does not exist in the session's folder; the test is only about the filter
// offered and the path arriving in the field, written with the platform's separators.
void ImportWindowTest::openDialogOffersDataFiles()
{
    Session s;
    s.dialogs.openAnswer = s.dir.filePath(QStringLiteral("dane.arff"));
    s.get<QToolButton>("SpeedButton1")->click();
    QCOMPARE(s.dialogs.openFilter, kDataFilter);
    QCOMPARE(s.get<QLineEdit>("eBazaWiedzy")->text(), QDir::toNativeSeparators(*s.dialogs.openAnswer));
}

void ImportWindowTest::ctrlOOpensTheFileDialog_data()
{
    QTest::addColumn<bool>("locked"); // as a run locks "..."
    QTest::newRow("idle") << false;
    QTest::newRow("during a run") << true;
}

// The shortcut has to follow the button's state: with the button disabled, Ctrl+O must open no
// dialog and leave the path alone.
void ImportWindowTest::ctrlOOpensTheFileDialog()
{
    QFETCH(bool, locked);
    Session s;
    s.form->activateWindow();
    // Shortcuts only work in an active window, and activation is granted by the window system some
    // time after the request, so the test waits for it.
    QVERIFY(QTest::qWaitForWindowActive(s.form.get(), eventWaitMs()));
    auto* speedButton = s.get<QToolButton>("SpeedButton1");
    QCOMPARE(speedButton->focusPolicy(), Qt::NoFocus);
    speedButton->setEnabled(!locked);
    s.dialogs.openAnswer = s.dir.filePath(QStringLiteral("dane.csv"));
    auto* file = s.get<QLineEdit>("eBazaWiedzy");
    file->setFocus();
    // The key goes to the path field, which has the focus, so the shortcut must work while the
    // user is typing there.
    QTest::keyClick(file, Qt::Key_O, Qt::ControlModifier);
    // An empty filter means that the dialog was not opened at all, since opening it records the
    // filter.
    QCOMPARE(s.dialogs.openFilter, locked ? QString() : kDataFilter);
    QCOMPARE(file->text(), locked ? QStringLiteral("heart_disease.tab") : QDir::toNativeSeparators(*s.dialogs.openAnswer));
}

void ImportWindowTest::classColumnAsked_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<int>("suggested");      // -1: not asked
    QTest::addColumn<std::optional<int>>("answer"); // nothing: Cancel
    QTest::addColumn<QStringList>("attributes");    // empty: refused
    QTest::addColumn<QString>("classes");           // the class count's tooltip

    const QByteArray first = "klasa,wiek,bmi\ntak,63,21.5\nnie,67,30\ntak,41,24\nnie,56,28\n";
    // The values of the last column are all different numbers, so it does not look like a class.
    // Labels count columns from 1 but the suggestion and the answer from 0: 0 is "1: klasa".
    QTest::newRow("named class first") << first << QStringList{"1: klasa", "2: wiek", "3: bmi"} << 0
                                       << std::optional<int>(0) << QStringList{"wiek", "bmi"}
                                       << "Klasa 1: nie\nKlasa 2: tak";
    QTest::newRow("Cancel: refused as before") << first << QStringList{"1: klasa", "2: wiek", "3: bmi"} << 0
                                               << std::optional<int>() << QStringList{} << QString();
    // Without a header the labels show the first row's values instead. The attributes are numbered
    // after the class column is taken out, so the file's third column becomes "Atrybut 2".
    QTest::newRow("no header, class in the middle")
        << QByteArray("63;tak;1,5\n67;nie;2\n41;tak;3\n56;nie;4\n") << QStringList{"1: 63", "2: tak", "3: 1,5"} << 1
        << std::optional<int>(1) << QStringList{"Atrybut 1", "Atrybut 2"} << "Klasa 1: nie\nKlasa 2: tak";
    QByteArray measured = "klasa,pomiar\n";
    // Gives 0.5 to 29.5, thirty different values, beside a first column alternating between 1 and
    // 2. Only the latter is a plausible class, so column 0 is suggested.
    for (int o = 0; o < 30; ++o)
        measured += QByteArray::number(1 + o % 2) + "," + QByteArray::number(o) + ".5\n";
    QTest::newRow("last column a measurement of 30 values")
        << measured << QStringList{"1: klasa", "2: pomiar"} << 0 << std::optional<int>(0) << QStringList{"pomiar"}
        << "Klasa 1: 1\nKlasa 2: 2";
    // Another choice of class column would not cure a missing value, so the file is refused
    // without a question. The answer of 0 is set all the same and must remain unused.
    QTest::newRow("a missing value: not a class column question")
        << QByteArray("a,b,k\n1,2,1\n3,?,2\n") << QStringList{} << -1 << std::optional<int>(0) << QStringList{}
        << QString();
}

void ImportWindowTest::classColumnAsked()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, offered);
    QFETCH(int, suggested);
    QFETCH(std::optional<int>, answer);
    QFETCH(QStringList, attributes);
    QFETCH(QString, classes);
    Session s;
    // Set before load(), because the question is asked while the file is being read.
    s.dialogs.chooseAnswer = answer;
    load(s, QStringLiteral("dane.csv"), bytes);
    // The number of questions is checked first, so first() below is reached only when there is
    // one.
    QCOMPARE(s.dialogs.chooseQuestions.size(), suggested < 0 ? 0 : 1);
    if (suggested >= 0) {
        QCOMPARE(s.dialogs.chooseQuestions.first(),
                 QStringLiteral("Ostatnia kolumna pliku dane.csv nie wygląda na klasę. Która kolumna jest klasą?"));
        QCOMPARE(s.dialogs.chooseItems, offered);
        QCOMPARE(s.dialogs.chooseSuggested, suggested);
    }
    const bool loaded = !attributes.isEmpty();
    // A refusal must show exactly one message, in whichever of the two kinds of box; a successful
    // load shows none.
    QCOMPARE(s.dialogs.errors.size() + s.dialogs.infos.size(), loaded ? 0 : 1);
    QCOMPARE(itemTexts(s.get<QListWidget>("lAtrybuty")), attributes);
    QCOMPARE(s.get<QLabel>("lKlas")->toolTip(), classes);
    QCOMPARE(s.button("Button2")->isEnabled(), loaded);
}

// The answer is remembered for the file it was given for: dealing again reuses it, and a different
// file brings the question back.
void ImportWindowTest::classColumnKeptOnReload()
{
    Session s;
    s.dialogs.chooseAnswer = 0;
    load(s, QStringLiteral("dane.csv"), "klasa;x;y\ntak;1;2\nnie;3;4\ntak;5;6\nnie;7;8\ntak;9;1\nnie;2;3\n");
    QCOMPARE(s.dialogs.chooseQuestions.size(), 1);
    // The slider deals anew, on the same column, without asking again.
    s.get<QSlider>("tbPodzial")->setValue(3);
    QCOMPARE(s.dialogs.chooseQuestions.size(), 1);
    QCOMPARE(itemTexts(s.get<QListWidget>("lAtrybuty")), (QStringList{"x", "y"}));
    // Six objects dealt into three folds make two per fold, which shows that the slider did cause
    // a new deal.
    QCOMPARE(s.form->workspace().FFoldSize, 2);
    // Another file is asked about afresh.
    s.dialogs.chooseAnswer.reset();
    // With no answer stored the question counts as cancelled, so the second question is followed
    // by one error. Had the old column been reused, the file would have loaded silently.
    load(s, QStringLiteral("inne.csv"), "klasa;x\ntak;1\nnie;2\n");
    QCOMPARE(s.dialogs.chooseQuestions.size(), 2);
    QCOMPARE(s.dialogs.errors.size(), 1);
}

// Names from the file and the file's own name may hold line breaks and escape sequences: the
// list, the tooltip and the message show them escaped, one line each.
void ImportWindowTest::namesShownEscaped()
{
    Session s;
    // The quoted fields put a line break and an escape character into attribute names. The two
    // class names are a text with a line break and the control character U+009B, written as its
    // UTF-8 bytes.
    load(s, QStringLiteral("nazwy.csv"),
         "\"wiek\nlata\",\"\x1b[1mb\",klasa\n1,2,\"x\ny\"\n3,4,\"\xc2\x9b\"\n5,6,\"x\ny\"\n7,8,\"\xc2\x9b\"\n");
    QVERIFY2(s.dialogs.errors.isEmpty() && s.dialogs.infos.isEmpty(), qPrintable(s.dialogs.errors.join('\n')));
    QCOMPARE(itemTexts(s.get<QListWidget>("lAtrybuty")), (QStringList{"wiek\\nlata", "\\x1B[1mb"}));
    // The line break between the classes is real, while the one inside the first class's name is
    // shown as a backslash and an n. A reader can thus tell where each class ends.
    QCOMPARE(s.get<QLabel>("lKlas")->toolTip(), QStringLiteral("Klasa 1: x\\ny\nKlasa 2: \\u009B"));

    // A tag in the first line would make the tooltip HTML: it is shown as written.
    load(s, QStringLiteral("znaczniki.csv"), "a,k\n1,<b>z</b>\n2,y\n3,<b>z</b>\n4,y\n");
    const QString tip = s.get<QLabel>("lKlas")->toolTip();
    // Qt decides by mightBeRichText whether a tooltip is HTML. The test makes the same decision
    // and compares the text a user would see, so it accepts either way of protecting the tag.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QCOMPARE(shown.toPlainText(), QStringLiteral("Klasa 1: <b>z</b>\nKlasa 2: y"));

    // Here the line break and the tab are in the file's own name. Only their escaped forms may
    // appear in the message, which otherwise keeps its usual two lines.
    load(s, QStringLiteral("z\nplik\t.csv"), "a,b,k\n1,2,1\n3,?,2\n");
    QCOMPARE(s.dialogs.errors, QStringList{"Brak wartości (puste pole, „?” albo „NA”).\nPlik: " +
                                           QDir::toNativeSeparators(s.dir.path()) +
                                           "/z\\nplik\\t.csv, wiersz 3, kolumna 2: „?”."});
}

// A tag in a name from the file, on the box's first line, is shown as written, not as HTML.
void ImportWindowTest::messageBoxTakesNamesAsPlainText()
{
    const QString text = QStringLiteral("Atrybut „<b>a</b><img src=x>” jest typu string.\nPlik: x.arff, wiersz 1.");
    for (const bool error : {false, true}) {
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        // The message box blocks until it is closed, so the inspection is queued beforehand and
        // runs inside the box's own event loop. accept() then closes the box and lets the test go
        // on.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no box to inspect, shown stays empty and the comparison below fails.
            if (!box)
                return;
            format = box->textFormat();
            shown = box->text();
            box->accept();
        });
        QtDialogs dialogs;
        if (error)
            dialogs.error(nullptr, text);
        else
            dialogs.information(nullptr, text);
        // The text alone would not reveal the difference, because text() returns the string as it
        // was set. The format decides how it is drawn, and it starts at AutoText so that only the
        // box can have made it PlainText.
        QCOMPARE(shown, text);
        QCOMPARE(format, Qt::PlainText);
    }
}

QTEST_MAIN(ImportWindowTest)
#include "import_test.moc"
