#pragma once

#include <QProxyStyle>

// Group boxes as the form was drawn: the caption sits on the frame's top line, which breaks for
// it, and the line runs at half the caption's height. Qt's own styles put the caption above the
// frame, so their line runs through the controls the form places beside the caption. Checkable
// group boxes are left to the base style.
class CaptionOnFrameStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* widget) const override;
};
