#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A multi-line text box seen as a list of lines. Unlike the text of a plain document, the list
// can be empty and can hold empty lines anywhere, so an empty line added first is a line.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    int lineCount() const { return m_lineCount; }
    QString line(int i) const; // i from 0
    QStringList lines() const;
    // Appends one line at the end, wherever the caret is; does not scroll.
    void addLine(const QString& s);
    void clearLines();

private:
    int m_lineCount = 0;
};
