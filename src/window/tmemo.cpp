#include "tmemo.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    // A report of thousands of lines needs no undo history.
    setUndoRedoEnabled(false);
}

bool TMemo::event(QEvent* e)
{
    const bool handled = QPlainTextEdit::event(e);
    switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        update();
        break;
    case QEvent::Paint:
        // The box's own paint event covers the frame only; the text has the viewport's.
        if (hasFocus()) {
            QPainter p(this);
            p.setPen(palette().color(QPalette::Highlight));
            for (int i = 0; i < std::max(1, frameWidth()); ++i)
                p.drawRect(rect().adjusted(i, i, -1 - i, -1 - i));
        }
        break;
    default:
        break;
    }
    return handled;
}

QString TMemo::line(int i) const
{
    flushLines();
    return document()->findBlockByNumber(i).text();
}

QStringList TMemo::lines() const
{
    flushLines();
    QStringList out;
    out.reserve(lineCount_);
    for (int i = 0; i < lineCount_; ++i)
        out << line(i);
    return out;
}

void TMemo::addLine(const QString& s)
{
    pending_ << s;
    if (!flushPosted_) {
        flushPosted_ = true;
        // A frame's worth of lines goes into the document in one edit: each edit lays out and
        // repaints, and a search hands lines over every few microseconds.
        QTimer::singleShot(kFlushDelayMs, this, [this] {
            flushPosted_ = false;
            flushLines();
        });
    }
}

void TMemo::flushLines() const
{
    if (pending_.isEmpty())
        return;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    // One insertion for the burst; each line break becomes a new block. An empty document
    // already has its first (empty) block.
    QString text = pending_.join(QChar::ParagraphSeparator);
    if (lineCount_ > 0)
        text.prepend(QChar::ParagraphSeparator);
    c.insertText(text);
    lineCount_ += int(pending_.size());
    pending_.clear();
}

void TMemo::clearLines()
{
    pending_.clear();
    document()->clear();
    lineCount_ = 0;
}
