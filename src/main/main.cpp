/*
 * Starts Qt and runs the form, whose dialogs object is declared first to outlive it.
 */
#include "dialogs.h"
#include "tform1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevold"));
    QtDialogs dialogs;
    TForm1 Form1(dialogs);
    Form1.show();
    return QApplication::exec();
}
