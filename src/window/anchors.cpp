/*
 * Records each widget's opening geometry and its gaps to the parent's right and bottom edges, then
 * recomputes the geometry from these whenever an event filter sees the parent resize.
 */
#include "anchors.h"

#include <QEvent>
#include <QWidget>

Anchors::Anchors(QObject* parent) : QObject(parent) {}

void Anchors::add(QWidget* widget, Edges edges)
{
    QWidget* parent = widget->parentWidget();
    Q_ASSERT(parent);
    const QRect g = widget->geometry();
    const QSize p = parent->size();
    // One filter per parent serves all its widgets.
    if (!entries_.contains(parent))
        parent->installEventFilter(this);
    entries_.insert(parent, Entry{widget, edges, g, p.width() - (g.x() + g.width()), p.height() - (g.y() + g.height())});
}

void Anchors::place(const Entry& e, QSize parentSize) const
{
    // The QPointer turns null once the widget is deleted; its entry stays and is passed over.
    if (!e.widget)
        return;
    // Starts from the opening geometry, so repeated resizes do not add up. With a gap of 20 and a
    // parent 500 wide, the right edge goes to 480.
    QRect g = e.opening;
    if (e.edges.testFlag(Right)) {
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
        for (auto it = entries_.constFind(watched); it != entries_.cend() && it.key() == watched; ++it)
            place(it.value(), size);
    }
    return QObject::eventFilter(watched, event);
}
