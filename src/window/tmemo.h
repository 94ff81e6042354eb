#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A multi-line text box seen as a list of lines. Unlike the text of a plain document, the list
// can be empty and can hold empty lines anywhere, so an empty line added first is a line.
// While it has the keyboard focus its frame is drawn in the highlight colour, since the style's
// frame of a text box looks the same with or without the focus.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    int lineCount() const { return lineCount_ + int(pending_.size()); }
    QString line(int i) const; // i from 0
    QStringList lines() const;
    // Appends one line at the end, wherever the caret is; does not scroll. The document takes
    // the lines in one edit a frame later (or when anything reads them): one layout for a
    // burst of lines rather than one each, which a search's thousands need.
    void addLine(const QString& s);
    void clearLines();
    // Puts lines still waiting into the document now.
    void flushLines() const;

protected:
    bool event(QEvent* e) override;

private:
    static constexpr int kFlushDelayMs = 16;
    mutable int lineCount_ = 0; // lines in the document
    mutable QStringList pending_;
    bool flushPosted_ = false;
};
