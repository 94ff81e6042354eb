/*
 * Keeps child widgets in place as their parent resizes, and positions separate windows beside one
 * another. add() records a widget's geometry and gaps once, and the event filter on the parent
 * recomputes the child from that record at each resize, so errors do not build up. The window
 * functions work on whole frames, decoration included, and convert back to the inner size only
 * when applying the result.
 */
#include "anchors.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

Anchors::Anchors(QObject* parent) : QObject(parent) {}

void Anchors::add(QWidget* widget, Edges edges)
{
    QWidget* parent = widget->parentWidget();
    Q_ASSERT(parent);
    const QRect g = widget->geometry();
    const QSize p = parent->size();
    // One filter serves all widgets of a parent. The test must precede the insert, after which the
    // parent would already be found.
    if (!entries_.contains(parent))
        parent->installEventFilter(this);
    // In a parent 400 wide, a widget at x 300 with width 80 has a right gap of 20.
    entries_.insert(parent, Entry{widget, edges, g, p.width() - (g.x() + g.width()), p.height() - (g.y() + g.height())});
}

void Anchors::place(const Entry& e, QSize parentSize) const
{
    // The QPointer turns null when the widget is deleted, while its entry stays in the hash.
    if (!e.widget)
        return;
    QRect g = e.opening;
    if (e.edges.testFlag(Right)) {
        // With that gap of 20 and a parent grown to 500, right is 480: a widget anchored right
        // only moves to x 400, and one anchored left as well widens to 180.
        const int right = parentSize.width() - e.rightGap;
        if (e.edges.testFlag(Left))
            g.setWidth(right - g.x());
        else
            g.moveLeft(right - g.width());
    }
    if (e.edges.testFlag(Bottom)) {
        const int bottom = parentSize.height() - e.bottomGap;
        if (e.edges.testFlag(Top))
            g.setHeight(bottom - g.y());
        else
            g.moveTop(bottom - g.height());
    }
    e.widget->setGeometry(g);
}

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const QSize size = static_cast<QWidget*>(watched)->size();
        // Entries with equal keys lie together in a QMultiHash, so the walk can stop at the first
        // other key.
        for (auto it = entries_.constFind(watched); it != entries_.cend() && it.key() == watched; ++it)
            place(it.value(), size);
    }
    return QObject::eventFilter(watched, event);
}

QRect placeBeside(const QRect& main, QSize frame, const QRect& available)
{
    constexpr int kGap = 8;
    constexpr int kNarrowest = 560; // still room for a chart's plot beside its legend
    frame = frame.boundedTo(available.size());
    const int roomRight = available.right() - main.right() - kGap;
    const int roomLeft = main.left() - available.left() - kGap;
    // The right side when the window fits there, else the left; else the side with more room
    // (the right unless the left has clearly more) when a narrower window fits there.
    const bool right = roomRight >= frame.width() || (roomLeft < frame.width() && roomRight + kGap >= roomLeft);
    const int room = right ? roomRight : roomLeft;
    int x;
    if (room >= std::min(frame.width(), kNarrowest)) {
        // With a screen spanning 0 to 1919, a main window ending at 1199 and a frame 760 wide, the
        // right has 712 pixels. The frame is narrowed to 712 and starts at 1208, ending exactly at
        // 1919.
        frame.setWidth(std::min(frame.width(), room));
        x = right ? main.right() + 1 + kGap : main.left() - kGap - frame.width();
    } else if (roomLeft > roomRight + kGap) {
        x = available.left();
    } else {
        x = available.right() + 1 - frame.width();
    }
    // The frame was bounded to the area above, so the upper limit cannot fall below the lower one,
    // as clamp requires.
    const int y = std::clamp(main.top(), available.top(), available.bottom() + 1 - frame.height());
    return QRect(QPoint(x, y), frame);
}

void placeBesideWindow(QWidget& window, const QWidget& main)
{
    const QScreen* screen = main.screen();
    if (!screen)
        return;
    // The frame's size before the window is shown: as thick as the main window's.
    const QSize decoration = main.frameGeometry().size() - main.size();
    const QRect frame = placeBeside(main.frameGeometry(), window.size() + decoration, screen->availableGeometry());
    // resize() takes the size without the frame, while move() takes the frame's corner, so only
    // the size has the decoration removed.
    window.resize(frame.size() - decoration);
    window.move(frame.topLeft());
}

void showInFront(QWidget& window)
{
    // Only the minimised bit is cleared, so a window that was also maximised comes back maximised.
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}
