/*
 * Builds the main window in code and drives its analyses: load a data file, run with one K, sweep
 * K, or search attribute subsets. Loading fills the shared workspace and enables the run buttons;
 * a failed load disables them again. The runs go through runWith, which locks the controls, calls
 * the given body, then restores the window and reports a failure. The sweep and the search pump
 * events, so a second click on their start button arrives as a nested call and asks for a stop.
 * Closing during a run is put off until that run has unwound.
 */
#include "tform1.h"

#include "anchors.h"
#include "crossval/duration.h"
#include "crossval/progress.h"
#include "data/datafile.h"
#include "data/files.h"
#include "datetimetext.h"
#include "dialogs.h"
#include "logfile.h"
#include "tbutton.h"
#include "tmemo.h"

#include <QAction>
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
#include <QThread>
#include <QToolButton>

#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>

namespace {

using brevold::Workspace;

const QString kCaption = QStringLiteral("Brevold");
const QString kSweepCaption = QStringLiteral("Analiza po wszystkich sąsiadach");
const QString kOpenFilter = QStringLiteral("Pliki TAB (*.tab);;Wszystkie pliki (*)");
const QString kSaveFilter = QStringLiteral("Pliki tekstowe (*.txt);;Wszystkie pliki (*)");
const QString kSaveSuffix = QStringLiteral("txt");
const QString kNoValue = QStringLiteral("---");

// The window's client area; the status bar takes the bottom 19 pixels of it.
constexpr int kClientWidth = 661;
constexpr int kClientHeight = 573;
constexpr int kStatusBarHeight = 19;
// The right edge of the right-aligned statistics captions, just left of their values.
constexpr int kCaptionRightEdge = 251;

// The form was drawn with Tahoma and Courier New. Where they are missing, fonts of like width
// come next, so the captions still fit their controls; the hint picks a font of the same kind
// when none of the list is there.
const QStringList kSansFamilies = {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                   QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed")};
const QStringList kMonoFamilies = {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                                   QStringLiteral("Cousine"), QStringLiteral("DejaVu Sans Mono")};

// Returns the first listed family that is installed, ignoring case. With none installed it still
// returns the first name, and Qt then picks a substitute by the style hint that namedFont sets.
// The list must not be empty, because constFirst needs an element.
QString firstInstalled(const QStringList& families)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families)
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    return families.constFirst();
}

QFont namedFont(const QStringList& families, QFont::StyleHint hint, int pixelSize, bool bold = false)
{
    QFont f(firstInstalled(families));
    f.setStyleHint(hint);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* l = named(new QLabel(text, parent), name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// A caption right-aligned against its value: it starts where the form puts it, and grows to
// the left only when the font in use is wider than the one the form was drawn with.
QLabel* makeRightLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* l = makeLabel(parent, name, text, x, y);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // At x = 168 the drawn width is 251 - 168 = 83. A 70 pixel text keeps 83 and starts at 168; a
    // 95 pixel text takes 95 and starts at 156, so the right edge stays at 251.
    const int width = std::max(l->width(), kCaptionRightEdge - x);
    l->setGeometry(kCaptionRightEdge - width, y, width, l->height());
    return l;
}

QLabel* makeValueLabel(QWidget* parent, const char* name, int x, int y)
{
    auto* l = named(new QLabel(kNoValue, parent), name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setGeometry(x, y, 80, 13);
    return l;
}

TButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect g)
{
    auto* b = named(new TButton(text, parent), name);
    b->setGeometry(g);
    // Created disabled: eBazaWiedzyChange enables Button1 once the file exists, and a successful
    // load enables Button2 to Button5.
    b->setEnabled(false);
    return b;
}

QSlider* makeTrackBar(QWidget* parent, const char* name, int min, int max, int pos, QRect g)
{
    auto* t = named(new QSlider(Qt::Horizontal, parent), name);
    t->setRange(min, max);
    t->setValue(pos);
    t->setTickPosition(QSlider::TicksBelow);
    t->setTickInterval(1);
    t->setPageStep(1);
    t->setGeometry(g);
    return t;
}

QFrame* makeBevel(QWidget* parent, const char* name, QFrame::Shape shape, QRect g)
{
    auto* b = named(new QFrame(parent), name);
    b->setFrameShape(shape);
    b->setFrameShadow(QFrame::Sunken);
    b->setGeometry(g);
    return b;
}

// The tag is stored as the action's data, and the handlers switch on it instead of on the text, so
// it must match the case labels in UstawPriorytet or Zapiszwpliku1Click.
QAction* makeItem(QMenu* menu, const char* name, const QString& text, int tag, QKeySequence shortcut = {})
{
    QAction* a = named(menu->addAction(text), name);
    a->setData(tag);
    a->setShortcut(shortcut);
    return a;
}

// Where a load failed, for the second line of its box: the file, and the line and token when known.
QString loadFailurePlace(const QString& file, const brevold::LoadResult& r)
{
    QString place = QStringLiteral("Plik: ") + QDir::toNativeSeparators(file);
    if (r.line > 0)
        place += QStringLiteral(", wiersz ") + QString::number(r.line);
    if (!r.token.empty())
        place += QStringLiteral(": „") + QString::fromStdString(brevold::printableToken(r.token)) + QStringLiteral("”");
    place += QLatin1Char('.');
    if (brevold::looksLikeDecimalComma(r.token))
        place += QStringLiteral(" Liczby w pliku danych zapisuje się z kropką dziesiętną (1.5, nie 1,5).");
    return place;
}

} // namespace

void ScrollLogToEnd(TMemo* memo)
{
    // Pending lines go in first, since the scroll bar's range must already cover them when the
    // jump is made.
    memo->flushLines();
    // n + 1 steps of one line reach the end from any position, since the range never exceeds
    // the line count; one jump lands there too, without a blit of the widget per line.
    QScrollBar* bar = memo->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
}

// The K sweep's view of the window: progress bar, status bar estimate, the "Loguj" box, the
// Stop request, and the message pump through which the request arrives.
class TForm1::SweepObserver : public brevold::RunObserver {
public:
    SweepObserver(TForm1& form, int folds) : form_(form), folds_(folds) {}

    void sweepStarted(double startTime) override { form_.FStartTime = startTime; }

    void foldStarted(int) override
    {
        // The bar restarts for each fold and counts K up to FSmallestClass, while the status bar
        // estimate covers all folds.
        form_.Pasek->setMaximum(form_.workspace_->FSmallestClass);
        form_.Pasek->setValue(0);
    }

    void beforeK(int f, int K) override
    {
        // The estimate spans the whole sweep, so its end time means something from fold 1 on;
        // the text is still rebuilt at even K only.
        const int perFold = form_.workspace_->FSmallestClass;
        // With 4 folds and a smallest class of 50, K = 10 in fold 2 is step (2 - 1) * 50 + 10 = 60
        // of 200. f counts from 1.
        if (K % 2 == 0)
            form_.ShowProgressEstimate(1, (f - 1) * perFold + K, folds_ * perFold, form_.FStartTime);
        form_.Pasek->setValue(K);
        // Delivers waiting clicks and repaints between two values of K. A Stop click enters
        // Button3Click here, in the middle of the sweep, and only leaves a mark; without this call
        // the click would wait until the sweep is over.
        QCoreApplication::processEvents();
    }

    // Read anew on each call, so the box can be switched while the sweep runs; it is not among the
    // locked controls.
    bool logEachK() override { return form_.cbLoguj->isChecked(); }
    // Tag is 0 when idle, 1 while the sweep runs and 2 after a Stop click, so only 2 counts as a
    // request.
    bool stopRequested() override { return form_.Button3->Tag > 1; }

private:
    TForm1& form_;
    int folds_;
};

// The subset search's view of the window: worker lines go to the log, progress to the status
// bar estimate and the progress bar.
class TForm1::SearchView : public brevold::SearchHost {
public:
    explicit SearchView(TForm1& form) : form_(form) {}
    void LogLine(const std::string& s) override { form_.LogLine(s); }
    void SyncProgress(int step, std::int32_t done, std::int32_t total) override
    {
        form_.ShowProgressEstimate(step, done, total, form_.FStartTime);
        form_.Pasek->setValue(done);
    }

private:
    TForm1& form_;
};

// The steps depend on their order. createMenus needs Log and Client, createTabOrder needs the
// controls, and wireEvents comes after them so that setting initial values calls no handler.
// FormCreate then calls the handlers itself, and with them makes a first attempt to load the
// default file.
TForm1::TForm1(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), anchors_(new Anchors(this)),
      workspace_(std::make_unique<Workspace>())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    setFont(namedFont(kSansFamilies, QFont::SansSerif, 11));
    resize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));

    Client = named(new QWidget(this), "Client");
    // The status bar's share is taken off, so the central widget is 573 - 19 = 554 pixels high;
    // the bottom row at y = 535 fits with its 17 pixels.
    Client->resize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(Client);

    createFileGroup();
    createAnalysisGroup();
    createLogPanel();
    createMenus();
    createTabOrder();
    wireEvents();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::createFileGroup()
{
    GroupBox1 = named(new QGroupBox(QStringLiteral(" Pliki "), Client), "GroupBox1");
    GroupBox1->setGeometry(8, 8, 649, 137);

    Label1 = makeLabel(GroupBox1, "Label1", QStringLiteral("Baza treningowa/testowa:"), 16, 24);

    eBazaWiedzy = named(new QLineEdit(QStringLiteral("heart_disease.tab"), GroupBox1), "eBazaWiedzy");
    eBazaWiedzy->setReadOnly(true);
    QPalette p = eBazaWiedzy->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    eBazaWiedzy->setPalette(p);
    eBazaWiedzy->setGeometry(16, 39, 577, 21);

    SpeedButton1 = named(new QToolButton(GroupBox1), "SpeedButton1");
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setGeometry(610, 38, 23, 22);

    Label2 = makeLabel(GroupBox1, "Label2", QStringLiteral("Podział:"), 16, 66);
    // Number of folds, 2 to 6, starting at 2. Both the load and runSettings use it, so wireEvents
    // has a change reload the file.
    tbPodzial = makeTrackBar(GroupBox1, "tbPodzial", 2, 6, 2, QRect(9, 77, 584, 29));
    Button1 = makeButton(GroupBox1, "Button1", QStringLiteral("Analizuj pliki"), QRect(16, 109, 577, 25));

    const Anchors::Edges stretch = Anchors::Left | Anchors::Top | Anchors::Right;
    anchors_->add(GroupBox1, stretch);
    anchors_->add(eBazaWiedzy, stretch);
    anchors_->add(SpeedButton1, Anchors::Top | Anchors::Right);
    anchors_->add(tbPodzial, stretch);
    anchors_->add(Button1, stretch);
}

void TForm1::createAnalysisGroup()
{
    GroupBox2 = named(new QGroupBox(QStringLiteral(" Analiza zawartości "), Client), "GroupBox2");
    GroupBox2->setGeometry(8, 151, 649, 160);

    Label3 = makeLabel(GroupBox2, "Label3", QStringLiteral("Atrybuty:"), 12, 17);
    lAtrybuty = named(new QListWidget(GroupBox2), "lAtrybuty");
    lAtrybuty->setGeometry(12, 32, 121, 117);
    lAtrybuty->setUniformItemSizes(true);

    Label4 = makeRightLabel(GroupBox2, "Label4", QStringLiteral("Liczba obiektów:"), 168, 32);
    lObiektow = makeValueLabel(GroupBox2, "lObiektow", 264, 32);
    Label7 = makeRightLabel(GroupBox2, "Label7", QStringLiteral("Liczba atrybutów:"), 161, 48);
    lAtrybutow = makeValueLabel(GroupBox2, "lAtrybutow", 264, 48);
    Label8 = makeRightLabel(GroupBox2, "Label8", QStringLiteral("Liczba klas:"), 193, 64);
    lKlas = makeValueLabel(GroupBox2, "lKlas", 264, 64);
    Label10 = makeRightLabel(GroupBox2, "Label10", QStringLiteral("Największa klasa:"), 163, 80);
    lNajliczniejsza = makeValueLabel(GroupBox2, "lNajliczniejsza", 264, 80);
    Label11 = makeRightLabel(GroupBox2, "Label11", QStringLiteral("Najmniejsza klasa:"), 159, 95);
    lNajmniejsza = makeValueLabel(GroupBox2, "lNajmniejsza", 264, 95);

    Label6 = makeLabel(GroupBox2, "Label6", QStringLiteral("Metoda odległości:"), 161, 114);
    cbOdleglosci = named(new QComboBox(GroupBox2), "cbOdleglosci");
    // The position of an entry is its meaning: cbOdleglosciChange passes the index on to
    // SelectDistance, so the order must stay as it is.
    cbOdleglosci->addItems({QStringLiteral("Kartezjańska"), QStringLiteral("Miejska")});
    cbOdleglosci->setCurrentIndex(0);
    cbOdleglosci->setGeometry(161, 128, 192, 21);

    Label9 = makeLabel(GroupBox2, "Label9", QStringLiteral("Liczba wątków:"), 443, 11);
    // The slider holds an exponent, not a count: 0 to 4 stand for 1, 2, 4, 8 and 16 threads, and
    // the start value 1 means 2 threads.
    tbWatki = makeTrackBar(GroupBox2, "tbWatki", 0, 4, 1, QRect(521, 7, 126, 29));

    Label5 = makeLabel(GroupBox2, "Label5", QStringLiteral("Liczba analizowanych sąsiadów (K):"), 372, 47);
    eK = named(new QLineEdit(QStringLiteral("5"), GroupBox2), "eK");
    eK->setGeometry(468, 62, 74, 21);

    Button2 = makeButton(GroupBox2, "Button2", QStringLiteral("Przetwórz bazę testową"), QRect(372, 87, 170, 25));
    Button3 = makeButton(GroupBox2, "Button3", kSweepCaption, QRect(372, 124, 170, 25));
    Button4 = makeButton(GroupBox2, "Button4", QStringLiteral("Kombinacje"), QRect(548, 89, 94, 25));
    Button5 = makeButton(GroupBox2, "Button5", QStringLiteral("Kombinacje"), QRect(548, 124, 94, 25));
    // The subset search they would start is not reachable from the window.
    Button4->hide();
    Button5->hide();

    makeBevel(GroupBox2, "Bevel1", QFrame::VLine, QRect(144, 32, 2, 117));
    makeBevel(GroupBox2, "Bevel2", QFrame::VLine, QRect(359, 32, 2, 117));
    QFrame* bevel3 = makeBevel(GroupBox2, "Bevel3", QFrame::HLine, QRect(372, 39, 265, 2));
    QFrame* bevel4 = makeBevel(GroupBox2, "Bevel4", QFrame::HLine, QRect(372, 118, 265, 2));

    const Anchors::Edges stretch = Anchors::Left | Anchors::Top | Anchors::Right;
    anchors_->add(GroupBox2, stretch);
    anchors_->add(tbWatki, stretch);
    anchors_->add(Button4, stretch);
    anchors_->add(Button5, stretch);
    anchors_->add(bevel3, stretch);
    anchors_->add(bevel4, stretch);
}

void TForm1::createLogPanel()
{
    cbLoguj = named(new QCheckBox(QStringLiteral("Loguj"), Client), "cbLoguj");
    cbLoguj->setChecked(true);
    cbLoguj->setGeometry(8, 535, 97, 17);

    // Log is a child that covers the whole panel. When runWith hides it, the request to wait
    // behind it comes into view.
    Panel1 = named(new QLabel(QStringLiteral("Proszę czekać..."), Client), "Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFont(namedFont(kSansFamilies, QFont::SansSerif, 21, true));
    QPalette silver = Panel1->palette();
    silver.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
    Panel1->setPalette(silver);
    Panel1->setGeometry(8, 317, 649, 212);

    Log = named(new TMemo(Panel1), "Log");
    Log->setReadOnly(true);
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Log->setFont(namedFont(kMonoFamilies, QFont::Monospace, 13));
    Log->setGeometry(Panel1->rect());

    Pasek = named(new QProgressBar(Client), "Pasek");
    Pasek->setRange(0, 100);
    Pasek->setValue(0);
    Pasek->setTextVisible(false);
    Pasek->setGeometry(111, 535, 542, 16);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setFixedHeight(kStatusBarHeight);
    statusBar()->showMessage(QStringLiteral("Wczytaj bazę i wybierz analizę."));

    anchors_->add(cbLoguj, Anchors::Left | Anchors::Bottom);
    anchors_->add(Panel1, Anchors::Left | Anchors::Top | Anchors::Right | Anchors::Bottom);
    anchors_->add(Log, Anchors::Left | Anchors::Top | Anchors::Right | Anchors::Bottom);
    anchors_->add(Pasek, Anchors::Left | Anchors::Right | Anchors::Bottom);
}

void TForm1::createMenus()
{
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    makeItem(PopupMenu1, "Normalny1", QStringLiteral("Normalny"), 0);
    makeItem(PopupMenu1, "Wysoki1", QStringLiteral("Wysoki"), 1);
    makeItem(PopupMenu1, "Rzeczywisty1", QStringLiteral("Rzeczywisty"), 2);

    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    makeItem(PopupMenu2, "Kopiuj1", QStringLiteral("Kopiuj"), 0, QKeySequence(QStringLiteral("Ctrl+C")));
    makeItem(PopupMenu2, "Wytnij1", QStringLiteral("Wytnij"), 1, QKeySequence(QStringLiteral("Ctrl+X")));
    makeItem(PopupMenu2, "Wklej1", QStringLiteral("Wklej"), 2, QKeySequence(QStringLiteral("Ctrl+V")));
    named(PopupMenu2->addSeparator(), "N1");
    makeItem(PopupMenu2, "Zaznaczwszystko1", QStringLiteral("Zaznacz wszystko"), 3, QKeySequence(QStringLiteral("Ctrl+A")));
    named(PopupMenu2->addSeparator(), "N2");
    makeItem(PopupMenu2, "Zapiszwpliku1", QStringLiteral("Zapisz w pliku"), 4, QKeySequence(QStringLiteral("Ctrl+S")));

    // The shortcuts act while the log has the keyboard focus.
    for (QAction* a : PopupMenu2->actions()) {
        a->setShortcutContext(Qt::WidgetShortcut);
        // With widget context a shortcut fires only for a widget that holds the action and has the
        // focus, so the menu's actions are added to Log too. The menu still owns them.
        Log->addAction(a);
    }
    Client->setContextMenuPolicy(Qt::CustomContextMenu);
    Log->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TForm1::createTabOrder()
{
    const QList<QWidget*> order = {eBazaWiedzy, Button1, tbPodzial, lAtrybuty, eK, Button2, cbOdleglosci,
                                   Button3, Button4, Button5, tbWatki, cbLoguj, Log, Pasek};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::wireEvents()
{
    connect(eBazaWiedzy, &QLineEdit::textChanged, this, &TForm1::eBazaWiedzyChange);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    // Both sliders share one handler, because the window title shows both values; it also reloads
    // the file, which takes the fold count as an argument.
    connect(tbPodzial, &QSlider::valueChanged, this, &TForm1::tbWatkiChange);
    connect(tbWatki, &QSlider::valueChanged, this, &TForm1::tbWatkiChange);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(cbOdleglosci, &QComboBox::currentIndexChanged, this, &TForm1::cbOdleglosciChange);
    // Key presses for eK pass through eventFilter first. Pasted text is not checked there, so the
    // run handlers put the box through normaliseK.
    eK->installEventFilter(this);

    for (QAction* a : PopupMenu1->actions())
        connect(a, &QAction::triggered, this, [this, a] { UstawPriorytet(a); });
    for (QAction* a : PopupMenu2->actions())
        if (!a->isSeparator())
            connect(a, &QAction::triggered, this, [this, a] { Zapiszwpliku1Click(a); });
    connect(Client, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(Client->mapToGlobal(pos)); });
    // For a scroll area the position refers to the viewport, not to the outer widget, so the
    // viewport does the mapping.
    connect(Log, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(Log->viewport()->mapToGlobal(pos)); });
}

void TForm1::FormCreate()
{
    // Seeded from the clock, so what a load draws from random_ can differ between starts. This
    // must precede tbWatkiChange, which already tries to load a file.
    random_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    // Saved before tbWatkiChange, since SetThreadCount builds the title as this caption plus a
    // suffix; taken later, the suffix would be part of the base and appear twice.
    FBaseCaption = windowTitle();
    tbWatkiChange();
    eBazaWiedzyChange();
    setMinimumSize(size());
    cbOdleglosciChange();
}

// Applies the thread exponent, then reloads the file. The reload happens for the thread slider as
// well and rebuilds the attribute list, so entries the user had unchecked are checked again.
void TForm1::tbWatkiChange()
{
    SetThreadCount(tbWatki->value());
    Button1Click();
}

void TForm1::SetThreadCount(int e)
{
    FThreadBits = e;
    // Two to the power e is formed as a double, so e = 31 gives 2147483648 and is cut to INT_MAX
    // rather than overflowing an int.
    const double count = std::ldexp(1.0, e);
    FThreadCount = count > double(INT_MAX) ? INT_MAX : int(count);
    // The limit of 16 equals the slider's top position 4, so the slider alone never gets past this
    // branch. Beyond it, the slider and the stored values go back to exponent 1, that is 2
    // threads.
    if (FThreadCount <= 16) {
        setWindowTitle(FBaseCaption + QStringLiteral("  Wątków: ") + QString::number(FThreadCount) +
                       QStringLiteral(" / Foldow: ") + QString::number(tbPodzial->value()));
        return;
    }
    dialogs_.information(this, QStringLiteral("Zbyt duza liczba watkow!"));
    tbWatki->setValue(1);
    // Called directly too, because setValue emits nothing when the slider already stands at 1.
    SetThreadCount(1);
}

void TForm1::eBazaWiedzyChange()
{
    // encodeName turns the text into the byte form the system uses for file names; Button1Click
    // converts the same way, so the check and the load see one path.
    Button1->setEnabled(brevold::dataFileExists(QFile::encodeName(eBazaWiedzy->text()).toStdString()));
}

void TForm1::SpeedButton1Click()
{
    // Cancelling returns no value and leaves the name alone. A new name only updates Button1
    // through textChanged; the load itself waits for that button or a slider.
    if (const auto name = dialogs_.openFile(this, kOpenFilter))
        eBazaWiedzy->setText(QDir::toNativeSeparators(*name));
}

// Reports a refusal by setting Key to the null character, which eventFilter reads back: 7 stays 7,
// a letter becomes null, and codes below 32 such as Backspace (8) pass.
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
        // True swallows the key, so a refused character never reaches the edit box.
        return key.isNull();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::UstawPriorytet(QAction* Sender)
{
    // Menu handlers run in the GUI thread, so that is the thread whose priority changes;
    // Button2Click and Button3Click call their computations from it too.
    QThread* self = QThread::currentThread();
    switch (Sender->data().toInt()) {
    case 0:
        self->setPriority(QThread::NormalPriority);
        break;
    case 1:
        self->setPriority(QThread::HighestPriority);
        break;
    case 2:
        self->setPriority(QThread::TimeCriticalPriority);
        break;
    default:
        break;
    }
}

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
        const auto chosen = dialogs_.saveFile(this, kSaveFilter, kSaveSuffix);
        if (!chosen)
            return;
        QString path = *chosen;
        // wynik becomes wynik.txt, while wynik.log keeps its own suffix. This covers a name that
        // the dialog returned without one.
        if (QFileInfo(path).suffix().isEmpty())
            path += QLatin1Char('.') + kSaveSuffix;
        std::vector<std::string> lines;
        lines.reserve(std::size_t(Log->lineCount()));
        for (int i = 0; i < Log->lineCount(); ++i)
            lines.push_back(Log->line(i).toStdString());
        if (const auto reason = writeLogFile(QFile::encodeName(path).toStdString(), lines))
            dialogs_.error(this, QStringLiteral("Nie można zapisać pliku %1:\n%2")
                                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(reason->c_str())));
        break;
    }
    default:
        break;
    }
}

// Loads the file named in the box into the workspace and shows its statistics. The two failure
// outcomes differ in the kind of box; both clear the summary and disable the run buttons, so no
// run can be started from them after a failed load.
void TForm1::Button1Click()
{
    const std::string path = QFile::encodeName(eBazaWiedzy->text()).toStdString();
    const brevold::LoadResult r = brevold::loadDataFile(*workspace_, path, tbPodzial->value(), random_);
    const QString message = QString::fromStdString(r.message) + QLatin1Char('\n') + loadFailurePlace(eBazaWiedzy->text(), r);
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

    // Reached only after a successful load. The old entries go first, otherwise a reload would
    // append to them.
    lAtrybuty->clear();
    for (int a = 1; a <= r.stats.attrs; ++a) {
        auto* item = new QListWidgetItem(QStringLiteral("Atrybut ") + QString::number(a), lAtrybuty);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setSizeHint(QSize(0, 13));
    }
    lObiektow->setText(QString::number(r.stats.objects));
    lAtrybutow->setText(QString::number(r.stats.attrs));
    lKlas->setText(QString::number(r.stats.classes));
    lNajliczniejsza->setText(QString::number(r.stats.largest));
    lNajmniejsza->setText(QString::number(r.stats.smallest));
    Button4->setEnabled(true);
    Button5->setEnabled(true);
    Button2->setEnabled(true);
    Button3->setEnabled(true);
}

void TForm1::ResetSummary()
{
    lAtrybuty->clear();
    for (QLabel* l : {lKlas, lObiektow, lAtrybutow, lNajliczniejsza, lNajmniejsza})
        l->setText(kNoValue);
    // Button1 is left as it is, so the load can be tried again.
    for (TButton* b : {Button2, Button3, Button4, Button5})
        b->setEnabled(false);
}

void TForm1::cbOdleglosciChange()
{
    FDistance = brevold::SelectDistance(cbOdleglosci->currentIndex(), FDistance);
}

void TForm1::LogLine(const std::string& s)
{
    Log->addLine(QString::fromStdString(s));
}

void TForm1::ShowProgressEstimate(int step, int done, int total, double start)
{
    const auto e = brevold::estimateProgress(step, done, total, start, brevold::nowDateTime());
    if (!e)
        return;
    statusBar()->showMessage(QString::fromStdString(
        brevold::progressText(*e, dateTimeToText(e->end).toStdString(), localeDecimalSeparator())));
}

// Gives one character per list entry, in list order: with 3 attributes and the second unchecked
// the mask is 101. Button1Click numbers the entries from 1, so position i stands for attribute i +
// 1.
std::string TForm1::attributeMask() const
{
    std::string mask;
    mask.reserve(std::size_t(lAtrybuty->count()));
    for (int i = 0; i < lAtrybuty->count(); ++i)
        mask += lAtrybuty->item(i)->checkState() == Qt::Checked ? '1' : '0';
    return mask;
}

// Collects the settings from the controls at the moment of the call. The controls it reads are
// locked during a run, so the copy and the window agree.
brevold::RunSettings TForm1::runSettings() const
{
    brevold::RunSettings s;
    s.folds = tbPodzial->value();
    s.mask = attributeMask();
    s.distance = FDistance;
    return s;
}

void TForm1::beginRun()
{
    ++runDepth_;
}

void TForm1::endRun()
{
    // Only the outermost run acts on a postponed close. The flag is cleared first, so the queued
    // close is sent once.
    if (--runDepth_ == 0 && closeRequested_) {
        closeRequested_ = false;
        // Closed from the event loop, once nothing of the run is left on the stack.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

// Frame shared by the runs. body is called synchronously, so the lambdas passed in may capture
// their caller's locals by reference. A returned failure or a caught std::exception is shown only
// after the controls work again.
void TForm1::runWith(const RunControls& controls, const std::function<std::optional<RunFailure>()>& body)
{
    Log->clearLines();
    if (controls.hideLog)
        Log->hide();
    // Painted at once, because body may keep the event loop waiting and a queued paint would come
    // too late.
    Panel1->repaint();
    for (QWidget* w : controls.locked)
        w->setEnabled(false);
    if (controls.stopButton) {
        controls.stopButton->setText(QStringLiteral("Stop"));
        // Tag 1 makes the next click on this button a Stop request instead of a second start.
        controls.stopButton->Tag = 1;
    }
    beginRun();

    std::optional<RunFailure> failure;
    try {
        failure = body();
    } catch (const std::exception& e) {
        // An exception takes the same way as a returned failure, so the code below still unlocks
        // the controls and lowers the run depth. The false selects the error box.
        failure = RunFailure{QString::fromStdString(e.what()), false};
    }

    ScrollLogToEnd(Log);
    // This list differs from locked: it must also hold the Stop button, which is not locked at the
    // start but is disabled when clicked.
    for (QWidget* w : controls.unlocked)
        w->setEnabled(true);
    if (controls.stopButton) {
        controls.stopButton->setText(controls.caption);
        controls.stopButton->Tag = 0;
    }
    Log->show();
    if (failure && failure->plain)
        dialogs_.information(this, failure->text);
    else if (failure)
        dialogs_.error(this, failure->text);
    // Comes after the box, so a close asked for while it is open is still postponed; the queued
    // close can then follow.
    endRun();
}

void TForm1::Button2Click()
{
    const int K = brevold::normaliseK(eK->text().toStdString(), workspace_->FSmallestClass);
    eK->setText(QString::number(K));

    RunControls controls;
    controls.locked = {cbOdleglosci, eK, lAtrybuty, Button5, Button4, Button3, Button2, Button1, SpeedButton1, tbWatki,
                       tbPodzial};
    controls.unlocked = {lAtrybuty, Button5, Button4, Button3, Button2, Button1, SpeedButton1, cbOdleglosci, eK,
                         tbPodzial, tbWatki};
    runWith(controls, [&]() -> std::optional<RunFailure> {
        // The bar only knows two states here, 0 of 1 and 1 of 1, as this run shows no steps in
        // between.
        Pasek->setMaximum(1);
        Pasek->setValue(0);
        QCoreApplication::processEvents();
        brevold::RunObserver clock;
        brevold::Report report(*this, localeDecimalSeparator());
        brevold::runFixedK(*workspace_, FFoldResults, runSettings(), K, report, clock);
        Pasek->setValue(1);
        return std::nullopt;
    });
}

void TForm1::Button3Click()
{
    // One button both starts and stops. Tag 1 means that runKSweep is still active further down
    // the stack, so this call only leaves a mark and returns.
    if (Button3->Tag == 1) {
        // Re-entered through the running sweep's message pump: the sweep acts on it after this K.
        Button3->setEnabled(false);
        Button3->Tag = 2;
        return;
    }

    RunControls controls;
    // Button3 is left out, since it must stay clickable as the Stop button.
    controls.locked = {eK, lAtrybuty, cbOdleglosci, Button5, Button4, Button2, Button1, SpeedButton1, tbWatki, tbPodzial};
    controls.unlocked = {lAtrybuty,    Button3,      Button4, Button5, Button2, Button1,
                         SpeedButton1, cbOdleglosci, eK,      tbWatki, tbPodzial};
    controls.stopButton = Button3;
    controls.caption = kSweepCaption;
    runWith(controls, [&]() -> std::optional<RunFailure> {
        const brevold::RunSettings settings = runSettings();
        SweepObserver observer(*this, settings.folds);
        brevold::Report report(*this, localeDecimalSeparator());
        brevold::runKSweep(*workspace_, FFoldResults, settings, report, observer);
        return std::nullopt;
    });
}

void TForm1::Button4Click() { runSearch(Button4, brevold::SearchController::Kind::FixedK); }

void TForm1::Button5Click() { runSearch(Button5, brevold::SearchController::Kind::EveryK); }

// The clicked button starts and stops its search, as in Button3Click. FixedK searches with the K
// from the box; for EveryK the box is not read and K stays 1.
void TForm1::runSearch(TButton* button, brevold::SearchController::Kind kind)
{
    using brevold::SearchController;
    using brevold::SearchResult;
    const bool fixedK = kind == SearchController::Kind::FixedK;
    int K = 1;
    if (fixedK) {
        // On every click, the Stop click included.
        K = brevold::normaliseK(eK->text().toStdString(), workspace_->FSmallestClass);
        eK->setText(QString::number(K));
    }
    if (button->Tag == 1) {
        // Re-entered through the running search's message pump; the search ends once every
        // worker has finished its current mask (or K).
        search_.Stop();
        button->setEnabled(false);
        button->Tag = 2;
        return;
    }
    // Asked before runWith, so a refusal locks no controls and leaves the log uncleared.
    if (const std::string refusal = SearchController::RangeRefusal(*workspace_); !refusal.empty()) {
        dialogs_.information(this, QString::fromStdString(refusal));
        return;
    }

    RunControls controls;
    controls.hideLog = false; // the search's lines appear as the workers hand them over
    controls.locked = {eK, lAtrybuty, cbOdleglosci, fixedK ? Button5 : Button4, Button3, Button2, Button1,
                       SpeedButton1, tbWatki, tbPodzial};
    controls.unlocked = {lAtrybuty,    Button3,      Button4, Button5, Button2, Button1,
                         SpeedButton1, cbOdleglosci, eK,      tbWatki, tbPodzial};
    controls.stopButton = button;
    controls.caption = QStringLiteral("Kombinacje");
    runWith(controls, [&]() -> std::optional<RunFailure> {
        FStartTime = brevold::nowDateTime();
        // Counts the nonempty attribute subsets: 3 attributes give 2^3 - 1 = 7. The shift is done
        // in 64 bits, so 31 attributes give 2147483647, the largest value a 32-bit int holds.
        Pasek->setMaximum(int((std::int64_t(1) << workspace_->FAttrCount) - 1));
        Pasek->setValue(0);
        SearchController::Request request;
        request.kind = kind;
        request.K = K;
        // The exponent is passed here, not the thread count: 3 stands for 8 threads.
        request.threadBits = FThreadBits;
        request.logging = cbLoguj->isChecked(); // as each worker starts: nothing changes it meanwhile
        request.startTime = FStartTime;
        request.distance = FDistance;
        request.sep = localeDecimalSeparator();
        SearchView view(*this);
        const SearchResult result = search_.Run(*workspace_, request, view);
        // Finished returns no failure. Limit gives a plain one, shown as information; Error leaves
        // the switch and ends in an error box.
        switch (result.outcome) {
        case SearchResult::Outcome::Finished:
            statusBar()->showMessage(QStringLiteral("Total accuracy=") +
                                     QString::fromStdString(brevold::formatAcc(result.acc, request.sep)));
            return std::nullopt;
        case SearchResult::Outcome::Limit:
            return RunFailure{QString::fromStdString(result.message), true};
        case SearchResult::Outcome::Error:
            break;
        }
        return RunFailure{QString::fromStdString(result.message), false};
    });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (runDepth_ > 0) {
        // A running search is stopped at once; the other runs go on to their end.
        search_.Stop();
        // The close is refused for now and remembered; endRun sends it again once the depth is
        // back to 0.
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
