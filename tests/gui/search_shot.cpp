// Opens the window on heart_disease.tab in the working folder, then its subset search window,
// and searches subsets of 1 to 4 attributes for the N best (the argument, else 20); then waits
// to be photographed (scripts/screenshot) and closed. Both windows go to the screen's top left
// corner. Usage: search_shot [N]
#include "dialogs.h"
#include "subsetsearchwindow.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QtDialogs dialogs;
    TForm1 form(dialogs);
    form.move(10, 10);
    form.show();
    const int top = argc > 1 ? std::atoi(argv[1]) : 20;
    QTimer::singleShot(300, &form, [&form, top] {
        form.findChild<QAction*>(QStringLiteral("PrzeszukiwaniePodzbiorow1"))->trigger();
        auto* w = form.findChild<SubsetSearchWindow*>();
        w->move(10, 10);
        w->findChild<QSpinBox*>(QStringLiteral("minAttrs"))->setValue(1);
        w->findChild<QSpinBox*>(QStringLiteral("maxAttrs"))->setValue(4);
        w->findChild<QSpinBox*>(QStringLiteral("top"))->setValue(top);
        w->findChild<QPushButton*>(QStringLiteral("start"))->click();
    });
    return QApplication::exec();
}
