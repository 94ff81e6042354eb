// The window's construction: its controls where the form places them, its menus, the tab order
// and the wiring of its events.
#include "tform1.h"

#include "anchors.h"
#include "data/datafile.h"
#include "data/files.h"
#include "datetimetext.h"
#include "dialogs.h"
#include "groupboxstyle.h"
#include "logfile.h"
#include "tablelabel.h"
#include "report/duration.h"
#include "tbutton.h"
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
#include <QShortcut>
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

// Builds the main window in code: the controls get fixed places in pixels, object names and, for
// those that follow a resize, anchors. Small helpers make and name a control, each create method
// uses them for one part of the window, and the constructor calls these methods in an order that
// matters, because later steps use the widgets and menus of earlier ones. Signals are connected
// after the controls have their first values, so setting those values runs no handler.
const QString kCaption = QStringLiteral("Brevold");
const QString kNoValue = QStringLiteral("---");

// The window's client area; the status bar takes the bottom 19 pixels of it.
constexpr int kClientWidth = 661;
constexpr int kClientHeight = 573;
constexpr int kStatusBarHeight = 19;
// The right edge of the right-aligned statistics captions, just left of their values.
constexpr int kCaptionRightEdge = 251;

// The form is laid out for Tahoma and Courier New. Where they are missing, fonts of like width
// come next, so the captions still fit their controls; the hint picks a font of the same kind
// when none of the list is there.
const QStringList kSansFamilies = {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                   QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed")};
const QStringList kMonoFamilies = {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                                   QStringLiteral("Cousine"), QStringLiteral("DejaVu Sans Mono")};

// Gives the first family of the list that is installed, ignoring case. When none is, the first
// name is returned all the same and Qt picks a substitute by the style hint set in namedFont. The
// list must not be empty, as constFirst needs an element.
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
    // Pixels, not points: the controls are placed in pixels, and a size in points would change
    // with the screen's resolution and outgrow them.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// Gives back the pointer with its own type, so that making a widget or an action, naming it and
// storing it fit in one expression.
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
    // Measures the text in the font in force now. The constructor sets the window's font before it
    // makes any control, and the label inherits it; a font set later would not resize the label.
    l->adjustSize();
    return l;
}

// A caption right-aligned against its value: it starts where the form puts it, and grows to
// the left only when the font in use is wider than the one the form is laid out for.
QLabel* makeRightLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* l = makeLabel(parent, name, text, x, y);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // At x = 168 the label is at least 251 - 168 = 83 pixels wide. If the text needs 90, the label
    // starts at 161 instead, and its right edge stays at 251.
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
    // The size is fixed and does not follow the text: a value wider than 80 pixels in the bold
    // font would be cut.
    l->setGeometry(x, y, 80, 13);
    return l;
}

TButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect g)
{
    auto* b = named(new TButton(text, parent), name);
    b->setGeometry(g);
    // Buttons start disabled, so a click does nothing until other code enables them.
    b->setEnabled(false);
    return b;
}

QSlider* makeTrackBar(QWidget* parent, const char* name, int min, int max, int pos, QRect g)
{
    auto* t = named(new QSlider(Qt::Horizontal, parent), name);
    // The range comes before the value, because setValue clamps to the range in force.
    t->setRange(min, max);
    t->setValue(pos);
    t->setTickPosition(QSlider::TicksBelow);
    t->setTickInterval(1);
    // Qt's default page step is 10, which would throw a slider with a range such as 2 to 6 from
    // one end to the other on a single click beside the handle.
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

QAction* makeItem(QMenu* menu, const char* name, const QString& text, int tag, QKeySequence shortcut = {})
{
    QAction* a = named(menu->addAction(text), name);
    // The tag travels with the action as its data, so one handler can serve a whole menu and tell
    // the items apart.
    a->setData(tag);
    a->setShortcut(shortcut);
    return a;
}

} // namespace

// Each step relies on the ones before it. The font comes first because labels measure themselves
// with it, Client must exist before the groups placed in it, and createMenus adds actions to Log
// and lAtrybuty, so both have to be there already.
TForm1::TForm1(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), anchors_(new Anchors(this)),
      workspace_(brevold::makeWorkspace())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    setFont(namedFont(kSansFamilies, QFont::SansSerif, 11));
    resize(kClientWidth, kClientHeight);
    // Centres the window in the part of the screen that is free of task bars, by half its size:
    // 330 pixels left and 286 up from the middle. Without a screen the position is left to the
    // system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));

    Client = named(new QWidget(this), "Client");
    // The main window's layout sizes its central widget later, so Client gets its design size
    // here, while controls are placed in it: 573 - 19 = 554 pixels high. The lowest control,
    // cbLoguj, ends at 535 + 17 = 552.
    Client->resize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(Client);

    createFileGroup();
    createAnalysisGroup();
    // Destroyed with the window, after the group boxes: the window's children go in order.
    auto* groupStyle = new CaptionOnFrameStyle;
    // A widget does not take ownership of a style given to it, and both group boxes share this
    // one, so the window has to own it.
    groupStyle->setParent(this);
    for (QGroupBox* box : {GroupBox1, GroupBox2})
        box->setStyle(groupStyle);
    createLogPanel();
    createMenus();
    // Needs the controls of both groups and of the log panel, since it links them into one chain.
    createTabOrder();
    wireEvents();
    // Must follow createMenus and wireEvents. Those loop over the actions the popup menus hold at
    // that moment, so items added earlier would join the priority group or be sent to
    // Zapiszwpliku1Click as well.
    createResearchMenus();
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
    // A read-only field keeps the background of an editable one; the button colour shows that
    // nothing can be typed here.
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    eBazaWiedzy->setPalette(p);
    eBazaWiedzy->setGeometry(16, 39, 577, 21);

    SpeedButton1 = named(new QToolButton(GroupBox1), "SpeedButton1");
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setGeometry(610, 38, 23, 22);

    Label2 = makeLabel(GroupBox1, "Label2", QStringLiteral("Podział:"), 16, 66);
    // The position is the number of folds, 2 to 6. dealSplit and the load deal by it, and
    // loadSplit refuses a file with another number.
    tbPodzial = makeTrackBar(GroupBox1, "tbPodzial", 2, 6, 2, QRect(9, 77, 584, 29));
    Button1 = makeButton(GroupBox1, "Button1", QStringLiteral("Analizuj pliki"), QRect(16, 109, 577, 25));

    const Anchors::Edges stretch = Anchors::Left | Anchors::Top | Anchors::Right;
    anchors_->add(GroupBox1, stretch);
    anchors_->add(eBazaWiedzy, stretch);
    // Without the left edge, unlike the field beside it, so the button keeps its width and its
    // place next to the field's end.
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
    // Lets the list measure one item and use its size for all, which speeds up long lists. It
    // holds only while the items are of one size.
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
    // The items follow the order of kComboMeasures, so an item's index is the measure's place in
    // that array. Sorting or inserting items here would break the match.
    for (brevold::Measure m : kComboMeasures)
        cbOdleglosci->addItem(labelOf(brevold::measureRow(m)));
    cbOdleglosci->setCurrentIndex(0);
    cbOdleglosci->setGeometry(161, 128, 192, 21);

    Label9 = makeLabel(GroupBox2, "Label9", QStringLiteral("Liczba wątków:"), 443, 11);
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
    // The hidden buttons still exist: the anchors, the tab order and the wiring below use their
    // pointers.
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

    Panel1 = named(new QLabel(QStringLiteral("Proszę czekać..."), Client), "Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFont(namedFont(kSansFamilies, QFont::SansSerif, 21, true));
    QPalette silver = Panel1->palette();
    silver.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
    Panel1->setPalette(silver);
    Panel1->setGeometry(8, 317, 649, 212);

    // Log is a child of Panel1 and covers it whole, so the panel's waiting text can be seen only
    // while Log is hidden.
    Log = named(new TMemo(Panel1), "Log");
    Log->setReadOnly(true);
    // Read-only, yet a keyboard user can move through the report and select a part to copy.
    Log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Log->setFont(namedFont(kMonoFamilies, QFont::Monospace, 13));
    // Panel1 has its final size by now; taken before its setGeometry, this rectangle would be
    // wrong.
    Log->setGeometry(Panel1->rect());

    Pasek = named(new QProgressBar(Client), "Pasek");
    Pasek->setRange(0, 100);
    Pasek->setValue(0);
    Pasek->setTextVisible(false);
    Pasek->setGeometry(111, 535, 542, 16);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    // The same height is taken off Client in the constructor, so the two together fill the
    // window's 573 pixels.
    statusBar()->setFixedHeight(kStatusBarHeight);
    statusBar()->showMessage(kNoDataStatus);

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
    // One item is checked at most: none when the thread has a priority no item gives.
    priorityItems_ = new QActionGroup(PopupMenu1);
    priorityItems_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // The menu holds just the three priority items at this point, so taking all its actions is
    // right.
    for (QAction* a : PopupMenu1->actions()) {
        a->setCheckable(true);
        priorityItems_->addAction(a);
    }
    showPriorityInForce();

    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    makeItem(PopupMenu2, "Kopiuj1", QStringLiteral("Kopiuj"), 0, QKeySequence(QStringLiteral("Ctrl+C")));
    makeItem(PopupMenu2, "Wytnij1", QStringLiteral("Wytnij"), 1, QKeySequence(QStringLiteral("Ctrl+X")));
    makeItem(PopupMenu2, "Wklej1", QStringLiteral("Wklej"), 2, QKeySequence(QStringLiteral("Ctrl+V")));
    named(PopupMenu2->addSeparator(), "N1");
    makeItem(PopupMenu2, "Zaznaczwszystko1", QStringLiteral("Zaznacz wszystko"), 3, QKeySequence(QStringLiteral("Ctrl+A")));
    named(PopupMenu2->addSeparator(), "N2");
    makeItem(PopupMenu2, "Zapiszwpliku1", QStringLiteral("Zapisz w pliku"), 4, QKeySequence(QStringLiteral("Ctrl+S")));

    attributeMenu_ = named(new QMenu(this), "attributeMenu");
    // The tag is a TickChange value stored as int; wireEvents casts it back before calling
    // changeAttributeTicks.
    makeItem(attributeMenu_, "tickAllAttributes", QStringLiteral("&Zaznacz wszystkie"), int(TickChange::All),
             QKeySequence(Qt::CTRL | Qt::Key_A));
    makeItem(attributeMenu_, "untickAllAttributes", QStringLiteral("&Odznacz wszystkie"), int(TickChange::None),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    makeItem(attributeMenu_, "invertAttributeTicks", QStringLiteral("Od&wróć zaznaczenie"), int(TickChange::Invert),
             QKeySequence(Qt::CTRL | Qt::Key_I));

    // The shortcuts act while the log has the keyboard focus.
    for (QAction* a : PopupMenu2->actions()) {
        // Both this menu and the attribute menu use Ctrl+A. In Qt's default context, the whole
        // window, the two would be ambiguous and neither would act.
        a->setShortcutContext(Qt::WidgetShortcut);
        // A shortcut of widget context works only through a widget that holds the action and has
        // the focus. The popup menu alone is not enough, so Log gets the actions too.
        Log->addAction(a);
    }
    // Likewise the attribute menu's while the list has it.
    for (QAction* a : attributeMenu_->actions()) {
        a->setShortcutContext(Qt::WidgetShortcut);
        lAtrybuty->addAction(a);
    }
    // With this policy a widget sends customContextMenuRequested instead of opening a menu of its
    // own, such as the text field's built-in one. The lambdas at the end of wireEvents depend on
    // that signal.
    Client->setContextMenuPolicy(Qt::CustomContextMenu);
    Log->setContextMenuPolicy(Qt::CustomContextMenu);
    lAtrybuty->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TForm1::createTabOrder()
{
    // Tab passes over widgets that are hidden or disabled or take no focus, so the hidden Button4
    // and Button5 may stand in the chain: from Button3 the focus goes on to tbWatki.
    const QList<QWidget*> order = {eBazaWiedzy, Button1, tbPodzial, lAtrybuty, eK, Button2, cbOdleglosci,
                                   Button3, Button4, Button5, tbWatki, cbLoguj, Log, Pasek};
    // setTabOrder links two widgets at a time, so the chain is built pair by pair from the front:
    // eBazaWiedzy to Button1, Button1 to tbPodzial and so on.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::wireEvents()
{
    connect(eBazaWiedzy, &QLineEdit::textChanged, this, &TForm1::eBazaWiedzyChange);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    // "..." takes no focus: the keyboard's way to it. A click on it does nothing while a run locks it.
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    open->setObjectName(QStringLiteral("openShortcut"));
    connect(open, &QShortcut::activated, SpeedButton1, &QToolButton::click);
    // Both sliders share one handler. Qt sends valueChanged for changes made by code too, not just
    // by the user, and the same goes for currentIndexChanged of the combo box below.
    connect(tbPodzial, &QSlider::valueChanged, this, &TForm1::tbWatkiChange);
    connect(tbWatki, &QSlider::valueChanged, this, &TForm1::tbWatkiChange);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(cbOdleglosci, &QComboBox::currentIndexChanged, this, &TForm1::cbOdleglosciChange);
    // The window's eventFilter sees the events of this field, and of the status bar, before they
    // do themselves.
    eK->installEventFilter(this);
    statusBar()->installEventFilter(this);

    // The action is captured by value, as the loop variable is gone when the lambda runs. With the
    // window as context, the connection ends when the window does.
    for (QAction* a : priorityItems_->actions())
        connect(a, &QAction::triggered, this, [this, a] { UstawPriorytet(a); });
    // Separators are actions as well, and they carry no tag to act on.
    for (QAction* a : PopupMenu2->actions())
        if (!a->isSeparator())
            connect(a, &QAction::triggered, this, [this, a] { Zapiszwpliku1Click(a); });
    for (QAction* a : attributeMenu_->actions())
        connect(a, &QAction::triggered, this, [this, a] { changeAttributeTicks(TickChange(a->data().toInt())); });
    connect(Client, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(Client->mapToGlobal(pos)); });
    // Scroll areas report the position in the coordinates of their viewport, not of the whole
    // widget, so the viewport does the mapping here and for the list below. Client is a plain
    // widget and maps its own.
    connect(Log, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(Log->viewport()->mapToGlobal(pos)); });
    connect(lAtrybuty, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { attributeMenu_->popup(lAtrybuty->viewport()->mapToGlobal(pos)); });
}
