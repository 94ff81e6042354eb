#include "tform1.h"

#include "anchors.h"
#include "data/anydatafile.h"
#include "data/datafile.h"
#include "data/files.h"
#include "datetimetext.h"
#include "dialogs.h"
#include "logfile.h"
#include "placetext.h"
#include "report/duration.h"
#include "tbutton.h"
#include "threadpriority.h"
#include "tmemo.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>

namespace {

const QString kOpenFilter =
    QStringLiteral("Pliki danych (*.tab *.csv *.tsv *.arff);;Pliki TAB (*.tab);;Pliki CSV i TSV (*.csv *.tsv);;"
                   "Pliki ARFF (*.arff);;Wszystkie pliki (*)");
const QString kSaveFilter = QStringLiteral("Pliki tekstowe (*.txt);;Wszystkie pliki (*)");
const QString kSaveSuffix = QStringLiteral("txt");
const QString kNoValue = QStringLiteral("---");

// Only the two permission errors get advice on rights and limits; other codes fall back to the
// system's own text, which comes in the local 8-bit encoding.
QString priorityRefusalReason(int error)
{
    if (error == EPERM || error == EACCES)
        return QStringLiteral("brak uprawnień (wyższy priorytet wymaga uprawnienia CAP_SYS_NICE albo wyższych "
                              "limitów RLIMIT_NICE i RLIMIT_RTPRIO).");
    return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
}

} // namespace

void ScrollLogToEnd(TMemo* memo)
{
    // Lines still waiting in the memo would not count in the scroll range, so they are written out
    // before the jump.
    memo->flushLines();
    // n + 1 steps of one line reach the end from any position, since the range never exceeds
    // the line count; one jump lands there too, without a blit of the widget per line.
    QScrollBar* bar = memo->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
}

// The order matters. tbWatkiChange() ends in a load that draws a seed, so the generator is seeded
// first. It also rewrites the title, so the bare caption is saved before it; otherwise each later
// title would carry the first thread count along.
void TForm1::FormCreate()
{
    random_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    FBaseCaption = windowTitle();
    tbWatkiChange();
    eBazaWiedzyChange();
    setMinimumSize(size());
    cbOdleglosciChange();
}

// Moving the slider reloads the file and deals the folds anew under a fresh seed, so the earlier
// split is gone.
void TForm1::tbWatkiChange()
{
    SetThreadCount(tbWatki->value());
    Button1Click();
}

// Takes the exponent, not the count: 4 gives 16 threads, the most accepted. 5 gives 32, which is
// refused with a message, and the call repeats with 1, that is 2 threads. That second call always
// passes the limit, so the recursion ends there.
void TForm1::SetThreadCount(int e)
{
    FThreadBits = e;
    const double count = std::ldexp(1.0, e);
    // The power is computed as a double and capped before the conversion, because a value such as
    // 2^40 does not fit an int.
    FThreadCount = count > double(INT_MAX) ? INT_MAX : int(count);
    if (FThreadCount <= 16) {
        setWindowTitle(FBaseCaption + QStringLiteral("  Wątków: ") + QString::number(FThreadCount) +
                       QStringLiteral(" / Foldow: ") + QString::number(tbPodzial->value()));
        return;
    }
    dialogs_.information(this, QStringLiteral("Zbyt duza liczba watkow!"));
    tbWatki->setValue(1);
    SetThreadCount(1);
}

void TForm1::eBazaWiedzyChange()
{
    Button1->setEnabled(brevold::dataFileExists(QFile::encodeName(eBazaWiedzy->text()).toStdString()));
}

void TForm1::SpeedButton1Click()
{
    if (const auto name = dialogs_.openFile(this, kOpenFilter))
        eBazaWiedzy->setText(QDir::toNativeSeparators(*name));
}

// Refuses a character by setting it to null, which eventFilter() reads as "swallow the key". '7'
// stays, 'a' becomes null, and control characters such as Backspace (8) pass so that editing
// works.
void TForm1::eKKeyPress(QChar& Key)
{
    const bool control = Key.unicode() < 32;
    const bool digit = Key >= QLatin1Char('0') && Key <= QLatin1Char('9');
    if (!control && !digit)
        Key = QChar(0);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == eK && event->type() == QEvent::KeyPress) {
        const auto* ke = static_cast<QKeyEvent*>(event);
        // With Ctrl the key is a control character (Ctrl+V, Ctrl+C), whatever text a platform gives.
        if (ke->text().isEmpty() || (ke->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return false;
        QChar key = ke->text().at(0);
        eKKeyPress(key);
        return key.isNull();
    }
    // The settings' text follows the bar's width until a run's progress replaces it.
    if (watched == statusBar() && event->type() == QEvent::Resize && statusBar()->currentMessage() == shownStatus_)
        fitSettingsStatus();
    return QMainWindow::eventFilter(watched, event);
}

// The menu is ticked anew from the scheduler after the attempt, whether or not it succeeded, so a
// refused change does not leave the clicked item ticked.
void TForm1::UstawPriorytet(QAction* Sender)
{
    SystemThreadScheduler scheduler;
    const PriorityChange change = setThreadPriority(ThreadPriority(Sender->data().toInt()), scheduler);
    showPriorityInForce();
    if (change.error == 0)
        return;
    QString text = QStringLiteral("Nie można zmienić priorytetu wątku: ") + priorityRefusalReason(change.error);
    // The priority serves as an index into the menu, so the actions must stand in the order of the
    // ThreadPriority values.
    if (change.inForce)
        text += QStringLiteral("\nPriorytet w mocy: ") + priorityItems_->actions().at(int(*change.inForce))->text() +
                QLatin1Char('.');
    dialogs_.information(this, text);
}

// If the priority cannot be told, no item is ticked.
void TForm1::showPriorityInForce()
{
    const std::optional<ThreadPriority> inForce = threadPriority(SystemThreadScheduler());
    for (QAction* a : priorityItems_->actions())
        a->setChecked(inForce && a->data().toInt() == int(*inForce));
}

// One handler for the whole log menu; the number stored in each action's data picks the case, and
// an unknown number does nothing.
void TForm1::Zapiszwpliku1Click(QAction* Sender)
{
    Log->flushLines(); // the selection and the clipboard see the whole log
    switch (Sender->data().toInt()) {
    case 0:
    case 1: // the log is read-only: cut only copies
        Log->copy();
        break;
    case 2: // pasting into the read-only log changes nothing
        break;
    case 3:
        Log->selectAll();
        break;
    case 4: {
        const auto chosen = dialogs_.saveFile(this, kSaveFilter, kSaveSuffix, QString());
        if (!chosen)
            return;
        QString path = *chosen;
        // "wyniki" becomes "wyniki.txt", while a name that already has an ending, such as
        // "wyniki.log", is kept.
        if (QFileInfo(path).suffix().isEmpty())
            path += QLatin1Char('.') + kSaveSuffix;
        std::vector<std::string> lines;
        lines.reserve(std::size_t(Log->lineCount()));
        for (int i = 0; i < Log->lineCount(); ++i)
            lines.push_back(Log->line(i).toStdString());
        if (const auto reason = writeLogFile(QFile::encodeName(path).toStdString(), lines))
            dialogs_.error(this, QStringLiteral("Nie można zapisać pliku %1:\n%2")
                                     .arg(printableName(QDir::toNativeSeparators(path)), QString::fromLocal8Bit(reason->c_str())));
        break;
    }
    default:
        break;
    }
}

// Replaces the data in force, also when loading fails: split_ and objects_ are overwritten before
// the outcome is looked at. Both failures clear the summary and return, so the code after the
// switch runs only for loaded data.
void TForm1::Button1Click()
{
    const std::string path = QFile::encodeName(eBazaWiedzy->text()).toStdString();
    // Each deal has a seed of its own, drawn from the window's generator, so the status bar
    // can name it.
    const std::uint32_t seed = std::uint32_t(random_());
    forgetSweep();
    const brevold::LoadResult r = loadData(path, seed);
    split_ = r.split;
    objects_ = r.stats.objects;
    const QString message = QString::fromStdString(r.message) + QLatin1Char('\n') +
                            filePlaceText(eBazaWiedzy->text(), r.line, r.token, r.column);
    switch (r.outcome) {
    case brevold::LoadResult::Outcome::Limit:
        dialogs_.information(this, message);
        ResetSummary();
        return;
    case brevold::LoadResult::Outcome::Error:
        ResetSummary();
        dialogs_.error(this, message);
        return;
    case brevold::LoadResult::Outcome::Loaded:
        break;
    }

    evaluationDataLoaded(r, seed);
    lAtrybuty->clear();
    for (int a = 1; a <= r.stats.attrs; ++a) {
        const auto& names = r.names.attributes;
        // Attributes count from 1 and the name list from 0. A file may give fewer names than
        // attributes or leave some empty; the third attribute without a name is then listed as
        // "Atrybut 3".
        const QString name = std::size_t(a) <= names.size() && !names[std::size_t(a - 1)].empty()
                                 ? printableName(names[std::size_t(a - 1)])
                                 : QStringLiteral("Atrybut ") + QString::number(a);
        auto* item = new QListWidgetItem(name, lAtrybuty);
        item->setToolTip(plainToolTip(name)); // the whole of a name the list is too narrow for
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setSizeHint(QSize(0, 13));
    }
    lObiektow->setText(QString::number(r.stats.objects));
    lAtrybutow->setText(QString::number(r.stats.attrs));
    lKlas->setText(QString::number(r.stats.classes));
    // A CSV or ARFF file's class names, numbered as the reports number the classes.
    QStringList classNames;
    for (const std::string& line : brevold::classMapLines(r.names))
        classNames << QString::fromStdString(line);
    lKlas->setToolTip(plainToolTip(classNames.join(QLatin1Char('\n'))));
    lNajliczniejsza->setText(QString::number(r.stats.largest));
    lNajmniejsza->setText(QString::number(r.stats.smallest));
    Button4->setEnabled(true);
    Button5->setEnabled(true);
    Button2->setEnabled(true);
    Button3->setEnabled(true);
    showRandomSplit(seed);
    subsetDataChanged(true);
}

void TForm1::changeAttributeTicks(TickChange change)
{
    // A run locks the list; a menu left open, or an item triggered otherwise, must not change
    // its ticks meanwhile.
    if (!lAtrybuty->isEnabled())
        return;
    for (int i = 0; i < lAtrybuty->count(); ++i) {
        QListWidgetItem* item = lAtrybuty->item(i);
        // With neither All nor None the tick is inverted: an item that is not checked becomes
        // checked, and a checked one is cleared.
        const bool ticked = change == TickChange::All      ? true
                            : change == TickChange::None   ? false
                                                           : item->checkState() != Qt::Checked;
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void TForm1::ResetSummary()
{
    lAtrybuty->clear();
    for (QLabel* l : {lKlas, lObiektow, lAtrybutow, lNajliczniejsza, lNajmniejsza})
        l->setText(kNoValue);
    lKlas->setToolTip(QString());
    for (TButton* b : {Button2, Button3, Button4, Button5})
        b->setEnabled(false);
    // No split is in force.
    splitText_.clear();
    showSettingsInForce(kNoDataStatus);
    subsetDataChanged(false);
}

void TForm1::cbOdleglosciChange()
{
    // A choice here takes the place of the dialog's measure: the last one made is in force.
    if (evaluation_.measure && cbOdleglosci->currentIndex() >= 0) {
        evaluation_.measure.reset();
        showSplit(splitText_);
    }
    takeMeasureInForce();
    subsetSettingsChanged();
}

void TForm1::takeMeasureInForce()
{
    // No selection (index -1) keeps the measure in force.
    const int index = cbOdleglosci->currentIndex();
    if (evaluation_.measure)
        FDistance = *evaluation_.measure;
    else if (index >= 0 && index < int(kComboMeasures.size()))
        FDistance = kComboMeasures[std::size_t(index)];
}

void TForm1::LogLine(const std::string& s)
{
    Log->addLine(QString::fromStdString(s));
}

// The subset search is stopped and waited for even if the window then stays open. With a run still
// in progress the close is refused and only noted in closeRequested_.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (subsetSearch_)
        subsetSearch_->stopAndWait();
    if (runDepth_ > 0) {
        // A running search is stopped at once; the other runs go on to their end.
        search_.stop();
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TForm1::event(QEvent* event)
{
    // Menus send empty status tips as the mouse moves over them; the status bar keeps its one text.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}
