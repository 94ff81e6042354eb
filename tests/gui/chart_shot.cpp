// Opens the window on heart_disease.tab in the working folder, runs a K sweep and opens its
// chart, then waits to be photographed (scripts/screenshot) and closed. The window goes to the
// screen's top left corner, or, with --centred, stays where it opens; with --settings the sweep
// runs under evaluation settings that make the chart's title long.
#include "shotdialogs.h"
#include "tbutton.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ShotDialogs dialogs(
        EvaluationChoice{.scaling = brevold::Scaling::ZScore, .rule = brevold::Rule::Weighted, .protocol = brevold::Protocol::KFold, .stratify = true, .repeat = 2});
    TForm1 form(dialogs);
    const QStringList args = QCoreApplication::arguments();
    if (!args.contains(QStringLiteral("--centred")))
        form.move(10, 10);
    form.show();
    QTimer::singleShot(300, &form, [&form, settings = args.contains(QStringLiteral("--settings"))] {
        if (settings)
            form.findChild<QAction*>(QStringLiteral("UstawieniaOceny1"))->trigger();
        form.findChild<TButton*>(QStringLiteral("Button3"))->click();
        form.findChild<QAction*>(QStringLiteral("WykresDokladnosci1"))->trigger();
    });
    return QApplication::exec();
}
