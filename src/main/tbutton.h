#pragma once

#include <QPushButton>

// A push button with an integer Tag for the program's own use; the stoppable runs keep their
// state in it.
class TButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    int Tag = 0;
};
