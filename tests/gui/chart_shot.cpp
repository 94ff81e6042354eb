// Opens the window on heart_disease.tab in the working folder, runs a K sweep and opens its
// chart, then waits to be photographed (scripts/screenshot) and closed. The window goes to the
// screen's top left corner, or, with --centred, stays where it opens.
#include "dialogs.h"
#include "tbutton.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QtDialogs dialogs;
    TForm1 form(dialogs);
    if (!QCoreApplication::arguments().contains(QStringLiteral("--centred")))
        form.move(10, 10);
    form.show();
    QTimer::singleShot(300, &form, [&form] {
        form.findChild<TButton*>(QStringLiteral("Button3"))->click();
        form.findChild<QAction*>(QStringLiteral("WykresDokladnosci1"))->trigger();
    });
    return QApplication::exec();
}
