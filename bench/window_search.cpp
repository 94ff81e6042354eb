// Masks per second of the subset search as the window runs it: its mask lines go to the log,
// its progress to the progress bar and the status bar estimate. Runs on Qt's offscreen platform.
// Usage: window_search [DATA_FILE [fixed|every]]   (default: heart_disease.tab beside the project,
// both kinds of search)
//        window_search table
// The second form times the search window's search of the N best (N = 20, 500, 1000, 10000)
// of the 65 535 subsets of a generated set of 270 objects of 16 attributes, from the click to
// the table filled, and the longest the window's thread went without a timer tick meanwhile
// (how long the window did not repaint); its figures are read against N = 20's.
#include "dialogs.h"
#include "tbutton.h"
#include "tform1.h"

#include "subsetsearchwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>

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
    std::optional<StrategyChoice> chooseStrategy(QWidget*, const StrategyChoice&, const QString&) override
    {
        return std::nullopt;
    }
};

// 270 objects of 16 attributes in two classes, from a fixed seed.
QByteArray sixteenAttributes()
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    QByteArray out;
    for (int o = 0; o < 270; ++o) {
        const int cls = 1 + o % 2;
        for (int a = 0; a < 16; ++a)
            out += QByteArray::number(noise(rng) + (a < 4 ? 0.6 * cls : 0.0), 'f', 3) + ' ';
        out += QByteArray::number(cls) + '\n';
    }
    return out;
}

int tableFill()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("sixteen.tab")));
    if (!file.open(QIODevice::WriteOnly) || file.write(sixteenAttributes()) < 0)
        return 1;
    file.close();
    QDir::setCurrent(dir.path());
    SilentDialogs dialogs;
    TForm1 form(dialogs);
    form.findChild<QLineEdit*>(QStringLiteral("eBazaWiedzy"))->setText(file.fileName());
    form.findChild<TButton*>(QStringLiteral("Button1"))->click();
    form.show();
    form.findChild<QAction*>(QStringLiteral("PrzeszukiwaniePodzbiorow1"))->trigger();
    auto* w = form.findChild<SubsetSearchWindow*>();
    w->findChild<QSpinBox*>(QStringLiteral("minAttrs"))->setValue(0);
    w->findChild<QSpinBox*>(QStringLiteral("maxAttrs"))->setValue(16);
    std::printf("%-6s %10s %8s %14s\n", "N", "seconds", "ratio", "longest gap s");
    double first = 0;
    for (int n : {20, 500, 1000, 10000}) {
        auto* top = w->findChild<QSpinBox*>(QStringLiteral("top"));
        top->setValue(n);
        if (top->value() != n) {
            std::printf("%-6d %10s\n", n, "above the window's limit");
            continue;
        }
        QElapsedTimer clock, gap;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.nsecsElapsed());
            gap.restart();
        });
        clock.start();
        gap.start();
        tick.start();
        w->findChild<QPushButton*>(QStringLiteral("start"))->click();
        while (w->isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents(); // the table's first paint
        const double s = double(clock.nsecsElapsed()) / 1e9;
        tick.stop();
        longest = std::max(longest, gap.nsecsElapsed());
        first = first > 0 ? first : s;
        std::printf("%-6d %10.3f %8.1f %14.3f\n", n, s, s / first, double(longest) / 1e9);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "table")
        return tableFill();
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
