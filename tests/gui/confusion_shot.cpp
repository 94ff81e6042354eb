// Opens the window where it opens on heart_disease.tab in the working folder, with evaluation
// settings too long for its status bar, runs a fixed-K run and opens its confusion matrix where
// the window places it; then waits to be photographed (scripts/screenshot) and closed.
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
        EvaluationChoice{.scaling = brevold::Scaling::MinMax, .rule = brevold::Rule::Weighted, .protocol = brevold::Protocol::ReferenceFold, .stratify = true, .repeat = 3});
    TForm1 form(dialogs);
    form.show();
    QTimer::singleShot(300, &form, [&form] {
        form.findChild<QAction*>(QStringLiteral("UstawieniaOceny1"))->trigger();
        form.findChild<TButton*>(QStringLiteral("Button2"))->click();
        form.findChild<QAction*>(QStringLiteral("MacierzPomylek1"))->trigger();
    });
    return QApplication::exec();
}
