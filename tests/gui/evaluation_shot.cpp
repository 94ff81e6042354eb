// Opens the window on heart_disease.tab in the working folder with evaluation settings that
// differ from the default (three repeats), runs a K sweep with its chart open and a fixed-K run
// with its confusion matrix open, and the settings dialog; then waits to be photographed and
// closed.
#include "shotdialogs.h"
#include "tbutton.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ShotDialogs dialogs(
        EvaluationChoice{brevold::Scaling::MinMax, brevold::Rule::Vote, brevold::Protocol::KFold, true, 3,
                         std::nullopt});
    TForm1 form(dialogs);
    form.move(10, 10);
    form.show();
    EvaluationDialog settings(EvaluationChoice{brevold::Scaling::MinMax, brevold::Rule::Vote, brevold::Protocol::KFold,
                                               true, 3, std::nullopt});
    QTimer::singleShot(300, &form, [&] {
        form.findChild<QAction*>(QStringLiteral("UstawieniaOceny1"))->trigger();
        form.findChild<TButton*>(QStringLiteral("Button3"))->click();
        form.findChild<QAction*>(QStringLiteral("WykresDokladnosci1"))->trigger();
        form.findChild<TButton*>(QStringLiteral("Button2"))->click();
        form.findChild<QAction*>(QStringLiteral("MacierzPomylek1"))->trigger();
        if (auto* confusion = form.findChild<QWidget*>(QStringLiteral("ConfusionWindow")))
            confusion->setGeometry(10, 600, 640, 290);
        settings.move(700, 600);
        settings.show();
    });
    return QApplication::exec();
}
