// Masks per second of the subset search as the window runs it: its mask lines go to the log,
// its progress to the progress bar and the status bar estimate. Runs on Qt's offscreen platform.
// Usage: window_search [DATA_FILE [fixed|every]]   (default: heart_disease.tab beside the project,
// both kinds of search)
#include "dialogs.h"
#include "tbutton.h"
#include "tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>

#include <cstdio>

namespace {

class SilentDialogs : public Dialogs {
public:
    void information(QWidget*, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void error(QWidget*, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool confirm(QWidget*, const QString&) override { return true; }
    std::optional<QString> openFile(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<int> chooseItem(QWidget*, const QString&, const QStringList&, int) override { return std::nullopt; }
    std::optional<EvaluationChoice> chooseEvaluation(QWidget*, const EvaluationChoice&) override { return std::nullopt; }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(BREVOLD_DATA_DIR "/heart_disease.tab");
    if (argc <= 1 && !QFile::exists(data))
        data = QStringLiteral(BREVOLD_EXAMPLES_DIR "/heart_disease.tab"); // the project's own sample

    QTemporaryDir dir;
    if (!QFile::copy(data, dir.filePath(QStringLiteral("heart_disease.tab")))) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(data));
        return 1;
    }
    QDir::setCurrent(dir.path());
    SilentDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    auto button = [&](const char* name) { return form.findChild<TButton*>(QLatin1String(name)); };
    button("Button2")->click(); // the sets the search evaluates

    std::printf("%-8s %-8s %-6s %10s %12s\n", "search", "workers", "log", "seconds", "masks/s");
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    for (const char* kind : {"Button4", "Button5"}) {
        if ((only == "fixed" && kind[6] != '4') || (only == "every" && kind[6] != '5'))
            continue;
        for (int bits : {0, 1, 2}) {
            for (bool log : {false, true}) {
                form.findChild<QSlider*>(QStringLiteral("tbWatki"))->setValue(bits);
                button("Button2")->click(); // the reload deals new folds: assemble again
                form.findChild<QCheckBox*>(QStringLiteral("cbLoguj"))->setChecked(log);
                TButton* b = button(kind);
                b->show();
                QElapsedTimer t;
                t.start();
                b->click();
                const double s = double(t.nsecsElapsed()) / 1e9;
                const double masks = double(1u << form.workspace().FAttrCount);
                std::printf("%-8s %-8d %-6s %10.3f %12.0f\n", kind[6] == '4' ? "fixed K" : "every K", 1 << bits,
                            log ? "on" : "off", s, masks / s);
            }
        }
    }
    return 0;
}
