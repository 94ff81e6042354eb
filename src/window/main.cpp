/*
 * Installs the translations before the window is built, and declares the dialogs first so that
 * they outlive the window using them.
 */
#include "dialogs.h"
#include "qttranslations.h"
#include "tform1.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevold"));
    installQtTranslations(app, QLocale::system());
    QtDialogs dialogs;
    TForm1 Form1(dialogs);
    Form1.show();
    return QApplication::exec();
}
