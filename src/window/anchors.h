#pragma once

#include <QFlags>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>

class QSize;
class QWidget;

// Keeps child widgets at fixed distances from the edges of their parent, as anchored controls
// of a resizable form do: a widget anchored left and right stretches with its parent, one
// anchored right only moves with the parent's right edge. Distances are taken when a widget
// is added, so add it once its parent and the widget itself have their opening geometry.
class Anchors : public QObject {
    Q_OBJECT
public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    Q_DECLARE_FLAGS(Edges, Edge)

    explicit Anchors(QObject* parent = nullptr);

    // Anchors `widget` (which must have a parent) to the given edges of its parent.
    void add(QWidget* widget, Edges edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        Edges edges;
        QRect opening;   // geometry when added
        int rightGap;    // parent width minus the widget's right edge, when added
        int bottomGap;
    };
    void place(const Entry& e, QSize parentSize) const;

    QMultiHash<QObject*, Entry> entries_; // keyed by parent
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors::Edges)

// The frame geometry of a window of `frame` size beside the window whose frame is `main`, kept
// whole within `available` (the screen's area for windows): on the right when it fits there,
// else on the left; else on the side with more room, narrowed to it, when that is not too
// narrow for a chart; else
// over the main window at the area's right edge, or its left edge when the main window leaves
// clearly more room on the left. Shrunk to fit an area smaller than itself.
QRect placeBeside(const QRect& main, QSize frame, const QRect& available);

// Puts `window`, not yet shown, beside `main` by placeBeside, whole on the screen that holds `main`.
void placeBesideWindow(QWidget& window, const QWidget& main);

// Shows `window` in front of the others, brought back first when it is minimised.
void showInFront(QWidget& window);
