#include "tmemo.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    // A report of thousands of lines needs no undo history.
    setUndoRedoEnabled(false);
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
    out.reserve(m_lineCount);
    for (int i = 0; i < m_lineCount; ++i)
        out << line(i);
    return out;
}

void TMemo::addLine(const QString& s)
{
    m_pending << s;
    if (!m_flushPosted) {
        m_flushPosted = true;
        // A frame's worth of lines goes into the document in one edit: each edit lays out and
        // repaints, and a search hands lines over every few microseconds.
        QTimer::singleShot(kFlushDelayMs, this, [this] {
            m_flushPosted = false;
            flushLines();
        });
    }
}

void TMemo::flushLines() const
{
    if (m_pending.isEmpty())
        return;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    // One insertion for the burst; each line break becomes a new block. An empty document
    // already has its first (empty) block.
    QString text = m_pending.join(QChar::ParagraphSeparator);
    if (m_lineCount > 0)
        text.prepend(QChar::ParagraphSeparator);
    c.insertText(text);
    m_lineCount += int(m_pending.size());
    m_pending.clear();
}

void TMemo::clearLines()
{
    m_pending.clear();
    document()->clear();
    m_lineCount = 0;
}
