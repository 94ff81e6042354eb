#pragma once

#include <QKeyEvent>
#include <QPushButton>

// A push button with an integer Tag for the program's own use; the stoppable runs keep their
// state in it.
class TButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    int Tag = 0;

protected:
    // Enter presses a focused button as Space does. Qt does this only for a dialog's buttons;
    // a held key's repeats are ignored, so one press starts one run.
    void keyPressEvent(QKeyEvent* e) override
    {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!e->isAutoRepeat())
                click();
            e->accept();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
};
