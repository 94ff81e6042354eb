#pragma once

#include <QFlags>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>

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
