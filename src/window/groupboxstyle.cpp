/*
 * Lays out and paints group boxes so that the frame's top line passes through the middle of the
 * caption and breaks where the text stands. Painting takes its rectangles from subControlRect, so
 * a change to the geometry there moves the layout and the drawing together. Whatever captionedBox
 * turns down goes to the base style in both overrides.
 */
#include "groupboxstyle.h"

#include <QPainter>
#include <QStyleOptionGroupBox>
#include <qdrawutil.h>

namespace {

// The caption's distance from the frame's left edge.
constexpr int kCaptionIndent = 8;
// The frame is etched: a dark line and a light one.
constexpr int kFrameLines = 2;

// Null unless the control is a group box, the option has the matching type and no check box is
// among its parts.
const QStyleOptionGroupBox* captionedBox(QStyle::ComplexControl cc, const QStyleOptionComplex* opt)
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
    if (cc != QStyle::CC_GroupBox || !box || (box->subControls & QStyle::SC_GroupBoxCheckBox))
        return nullptr;
    return box;
}

} // namespace

QRect CaptionOnFrameStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                                          const QWidget* widget) const
{
    const QStyleOptionGroupBox* box = captionedBox(cc, opt);
    if (!box)
        return QProxyStyle::subControlRect(cc, opt, sc, widget);
    // With a caption 16 pixels high the frame starts (16 - 2) / 2 = 7 below the box's top, so its
    // two lines take rows 7 and 8 of 0 to 15.
    const int captionHeight = box->fontMetrics.height();
    // The etched lines straddle the caption's middle.
    const QRect frame = box->rect.adjusted(0, (captionHeight - kFrameLines) / 2, 0, 0);
    switch (sc) {
    case SC_GroupBoxLabel:
        if (box->text.isEmpty())
            return {};
        // TextShowMnemonic leaves the "&" of a mnemonic out of the width, matching the flag
        // drawItemText gets when painting.
        return {box->rect.left() + kCaptionIndent, box->rect.top(),
                box->fontMetrics.size(Qt::TextShowMnemonic, box->text).width(), captionHeight};
    case SC_GroupBoxFrame:
        return frame;
    case SC_GroupBoxContents:
        return frame.adjusted(kFrameLines, kFrameLines, -kFrameLines, -kFrameLines);
    default:
        return QProxyStyle::subControlRect(cc, opt, sc, widget);
    }
}

void CaptionOnFrameStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                                             const QWidget* widget) const
{
    const QStyleOptionGroupBox* box = captionedBox(cc, opt);
    if (!box) {
        QProxyStyle::drawComplexControl(cc, opt, p, widget);
        return;
    }
    const QRect caption = subControlRect(cc, box, SC_GroupBoxLabel, widget);
    if (box->subControls & SC_GroupBoxFrame) {
        p->save();
        // Taking the caption out of the clip makes the gap in the line without painting over the
        // background. An empty caption removes nothing, so the line stays whole.
        p->setClipRegion(QRegion(box->rect) - caption, Qt::IntersectClip);
        qDrawShadeRect(p, subControlRect(cc, box, SC_GroupBoxFrame, widget), box->palette, true, 1, 0);
        p->restore();
    }
    if ((box->subControls & SC_GroupBoxLabel) && !caption.isEmpty())
        drawItemText(p, caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->palette,
                     box->state & State_Enabled, box->text, QPalette::WindowText);
}
