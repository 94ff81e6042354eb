// Opens the window on the data file named by the argument, then its subset search window, and
// runs floating forward selection to 20 attributes; once it ends the size chart shows. Then
// waits to be photographed (scripts/screenshot) and closed. Usage: sequential_shot DATA_FILE
#include "dialogs.h"
#include "subsetsearchwindow.h"
#include "tbutton.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

namespace {

// The strategy dialog answered with floating forward selection, the rest as the program does.
class Answers : public QtDialogs {
public:
    std::optional<StrategyChoice> chooseStrategy(QWidget*, const StrategyChoice&, const QString&) override
    {
        return StrategyChoice{brevold::Strategy::FloatingForward};
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString data = QString::fromLocal8Bit(argv[1]);
    Answers dialogs;
    TForm1 form(dialogs);
    form.move(10, 10);
    form.show();
    QTimer::singleShot(300, &form, [&form, data] {
        form.findChild<QLineEdit*>(QStringLiteral("eBazaWiedzy"))->setText(data);
        form.findChild<TButton*>(QStringLiteral("Button1"))->click();
        form.findChild<QAction*>(QStringLiteral("PrzeszukiwaniePodzbiorow1"))->trigger();
        auto* w = form.findChild<SubsetSearchWindow*>();
        w->move(10, 10);
        w->findChild<QAction*>(QStringLiteral("strategyAction"))->trigger();
        w->findChild<QSpinBox*>(QStringLiteral("maxAttrs"))->setValue(20);
        QObject::connect(w, &SubsetSearchWindow::runningChanged, w, [w](bool running) {
            if (!running)
                w->findChild<QTabWidget*>(QStringLiteral("views"))->setCurrentIndex(2);
        });
        w->findChild<QPushButton*>(QStringLiteral("start"))->click();
    });
    return QApplication::exec();
}
