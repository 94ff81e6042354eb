#include "tmemo.h"

#include <QTextBlock>
#include <QTextCursor>

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    // A report of thousands of lines needs no undo history.
    setUndoRedoEnabled(false);
}

QString TMemo::line(int i) const
{
    return document()->findBlockByNumber(i).text();
}

QStringList TMemo::lines() const
{
    QStringList out;
    out.reserve(m_lineCount);
    for (int i = 0; i < m_lineCount; ++i)
        out << line(i);
    return out;
}

void TMemo::addLine(const QString& s)
{
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    // An empty document already has its first (empty) block.
    if (m_lineCount > 0)
        c.insertBlock();
    c.insertText(s);
    ++m_lineCount;
}

void TMemo::clearLines()
{
    document()->clear();
    m_lineCount = 0;
}
