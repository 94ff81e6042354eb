// Not a test: the window's saved output for a run of each kind, for scripts/golden to compare
// between builds. Usage: window_logs DATA_FILE SPLIT_FILE...
// Drives the real window offscreen in the working folder on each split file in turn (the fold
// slider set to its line count), since the window's own deals are seeded from the clock. Writes
// there, per split file, the log as "Zapisz w pliku" saves it after each run (<split>.<run>.log)
// and the search window's "Zapisz CSV…" (<split>.window-<search>.csv); then messages.txt, what
// the window's dialogs said. Exit status 1 when a search outlasts its hang guard.
#include "session.h"
#include "subsetsearchwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

using windowtest::ScriptedDialogs;

namespace {

class Driver {
public:
    explicit Driver(ScriptedDialogs& dialogs) : dialogs_(dialogs), form_(dialogs)
    {
        dialogs_.confirmAnswer = true;
        form_.show();
        (void)QTest::qWaitForWindowExposed(&form_, windowtest::eventWaitMs());
    }

    // Loads the data file; false when the window refuses it.
    bool load(const QString& dataFile)
    {
        get<QLineEdit>("eBazaWiedzy")->setText(dataFile);
        button("Button1")->click();
        return button("Button2")->isEnabled();
    }

    // The split in force from the file, its fold count on the slider first (which deals anew).
    void useSplit(const QString& splitFile)
    {
        get<QSlider>("tbPodzial")->setValue(lineCount(splitFile));
        dialogs_.openAnswer = splitFile;
        trigger("WczytajPodzial1");
    }

    void choose(const EvaluationChoice& choice)
    {
        dialogs_.evaluationAnswer = choice;
        trigger("UstawieniaOceny1");
    }

    void set(int measure, const QString& K, bool logging)
    {
        get<QComboBox>("cbOdleglosci")->setCurrentIndex(measure);
        get<QLineEdit>("eK")->setText(K);
        get<QCheckBox>("cbLoguj")->setChecked(logging);
    }

    // Clicks the run's button, shown first (the search buttons are hidden), and saves the log.
    void run(const char* name, const QString& logFile)
    {
        TButton* b = button(name);
        b->show();
        b->click();
        dialogs_.saveAnswer = QDir::current().filePath(logFile);
        trigger("Zapiszwpliku1");
    }

    SubsetSearchWindow* searchWindow()
    {
        trigger("PrzeszukiwaniePodzbiorow1");
        return form_.findChild<SubsetSearchWindow*>();
    }

    // 2^bits workers on the thread slider, which deals anew: the split file again.
    void setWorkers(int bits, const QString& splitFile)
    {
        get<QSlider>("tbWatki")->setValue(bits);
        useSplit(splitFile);
    }

    ScriptedDialogs& dialogs() { return dialogs_; }
    int attributes() const { return form_.workspace().FAttrCount; }
    int folds() const { return get<QSlider>("tbPodzial")->value(); }

private:
    template <class T>
    T* get(const char* name) const
    {
        T* w = form_.findChild<T*>(QLatin1String(name));
        if (!w)
            throw std::runtime_error(std::string("no control ") + name);
        return w;
    }
    TButton* button(const char* name) const { return get<TButton>(name); }
    void trigger(const char* name) { get<QAction>(name)->trigger(); }

    static int lineCount(const QString& path)
    {
        return int(QString::fromUtf8(windowtest::readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }

    ScriptedDialogs& dialogs_;
    TForm1 form_;
};

const char* const kRuleWords[] = {"sum", "vote", "weighted"};
const char* const kScalingWords[] = {"none", "minmax", "zscore"};
const char* const kProtocolWords[] = {"reference-fold", "kfold", "loo"};

// The fixed-K run and the sweep under every rule, scaling and protocol of the settings dialog.
void everyEvaluation(Driver& d, const QString& stem)
{
    int i = 0;
    for (int rule = 0; rule < 3; ++rule)
        for (int scaling = 0; scaling < 3; ++scaling)
            for (int protocol = 0; protocol < 3; ++protocol) {
                d.choose(EvaluationChoice{.scaling = brevold::Scaling(scaling), .rule = brevold::Rule(rule), .protocol = brevold::Protocol(protocol)});
                d.set(i++ % 2, QStringLiteral("3"), true);
                const QString name = stem + QStringLiteral(".eval.%1.%2.%3")
                                                .arg(QLatin1String(kRuleWords[rule]), QLatin1String(kScalingWords[scaling]),
                                                     QLatin1String(kProtocolWords[protocol]));
                d.run("Button2", name + QStringLiteral(".fixed.log"));
                d.run("Button3", name + QStringLiteral(".sweep.log"));
            }
    d.choose(EvaluationChoice{});
}

// The design's search behind the hidden buttons, each after a fixed-K run: on one worker with
// its mask lines (in the order they are evaluated; every K's only where `everyKLines`, as they
// are a line per mask and K), then on four without them.
void hiddenSearches(Driver& d, const QString& split, const QString& stem, bool everyKLines)
{
    d.setWorkers(0, split);
    d.set(0, QStringLiteral("5"), true);
    d.run("Button2", stem + QStringLiteral(".before-search.log"));
    d.run("Button4", stem + QStringLiteral(".search.fixed.log"));
    d.set(0, QStringLiteral("5"), everyKLines);
    d.run("Button2", stem + QStringLiteral(".before-search.every.log"));
    d.run("Button5", stem + QStringLiteral(".search.every.log"));
    d.setWorkers(2, split);
    d.set(1, QStringLiteral("3"), false);
    d.run("Button2", stem + QStringLiteral(".before-search.w4.log"));
    d.run("Button4", stem + QStringLiteral(".search.fixed.w4.city.nolog.log"));
    d.run("Button2", stem + QStringLiteral(".before-search.w4.every.log"));
    d.run("Button5", stem + QStringLiteral(".search.every.w4.city.nolog.log"));
    d.choose(EvaluationChoice{.scaling = brevold::Scaling::MinMax, .rule = brevold::Rule::Vote});
    d.set(0, QStringLiteral("3"), false);
    d.run("Button2", stem + QStringLiteral(".before-search.w4.vote.minmax.log"));
    d.run("Button4", stem + QStringLiteral(".search.fixed.w4.vote.minmax.nolog.log"));
    d.choose(EvaluationChoice{});
}

struct WindowSearch {
    const char* name;
    bool everyK;
    int minAttrs;
    int maxAttrs; // 0: every attribute
    int top;
    int required; // an attribute number, 0 for none
    int measure;  // the main window's combo box
    EvaluationChoice evaluation;
};

const WindowSearch kWindowSearches[] = {
    {"fixed.1-3.top20", false, 1, 3, 20, 0, 0, {}},
    {"every.2-2.top10.require1", true, 2, 2, 10, 1, 0, {}},
    {"fixed.all.top5", false, 0, 0, 5, 0, 0, {}},
    {"every.1-2.top15.city.weighted.zscore", true, 1, 2, 15, 0, 1,
     {.scaling = brevold::Scaling::ZScore, .rule = brevold::Rule::Weighted}},
};

// The search window's ranked subsets as "Zapisz CSV…" saves them, each search in a window opened
// on the main window's settings; false when one hangs.
bool windowSearches(Driver& d, const QString& stem)
{
    for (const WindowSearch& s : kWindowSearches) {
        d.choose(s.evaluation);
        d.set(s.measure, QStringLiteral("3"), true);
        SubsetSearchWindow* w = d.searchWindow();
        const int attributes = d.attributes();
        w->findChild<QRadioButton*>(QLatin1String(s.everyK ? "everyK" : "oneK"))->setChecked(true);
        w->findChild<QSpinBox*>(QStringLiteral("minAttrs"))->setValue(std::min(s.minAttrs, attributes));
        w->findChild<QSpinBox*>(QStringLiteral("maxAttrs"))->setValue(s.maxAttrs > 0 ? std::min(s.maxAttrs, attributes) : attributes);
        w->findChild<QSpinBox*>(QStringLiteral("top"))->setValue(s.top);
        w->findChild<QSpinBox*>(QStringLiteral("fold"))->setValue(d.folds());
        for (int a = 1; a <= d.attributes(); ++a)
            w->findChild<QComboBox*>(QStringLiteral("role%1").arg(a))->setCurrentIndex(a == s.required ? 1 : 0);
        w->findChild<QPushButton*>(QStringLiteral("start"))->click();
        if (!QTest::qWaitFor([w] { return !w->isRunning(); }, brevold::test::hangGuardMs(std::chrono::minutes(10))))
            return false;
        d.dialogs().saveAnswer = QDir::current().filePath(stem + QStringLiteral(".window-%1.csv").arg(QLatin1String(s.name)));
        w->findChild<QPushButton*>(QStringLiteral("saveCsv"))->click();
        w->close();
    }
    d.choose(EvaluationChoice{});
    return true;
}

void writeMessages(const ScriptedDialogs& dialogs)
{
    QFile f(QStringLiteral("messages.txt"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&f);
    const std::pair<const char*, const QStringList*> kinds[] = {
        {"information", &dialogs.infos}, {"error", &dialogs.errors}, {"question", &dialogs.questions}};
    for (const auto& [kind, texts] : kinds)
        for (const QString& t : *texts)
            out << kind << ": " << t << '\n';
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (argc < 3) {
        std::fputs("usage: window_logs DATA_FILE SPLIT_FILE...\n", stderr);
        return 2;
    }
    ScriptedDialogs dialogs;
    bool finished = true;
    {
        Driver d(dialogs);
        if (d.load(QString::fromLocal8Bit(argv[1]))) {
            for (int i = 2; i < argc && finished; ++i) {
                const QString split = QString::fromLocal8Bit(argv[i]);
                const QString stem = QFileInfo(split).completeBaseName();
                d.useSplit(split);
                d.set(0, QStringLiteral("5"), true);
                d.run("Button2", stem + QStringLiteral(".fixed.log"));
                d.set(1, QStringLiteral("3"), true);
                d.run("Button2", stem + QStringLiteral(".fixed.city.log"));
                d.set(0, QStringLiteral("5"), true);
                d.run("Button3", stem + QStringLiteral(".sweep.log"));
                d.set(1, QStringLiteral("5"), false);
                d.run("Button3", stem + QStringLiteral(".sweep.city.nolog.log"));
                everyEvaluation(d, stem);
                hiddenSearches(d, split, stem, i == 2);
                finished = windowSearches(d, stem);
            }
        }
    }
    writeMessages(dialogs);
    if (!finished)
        std::fputs("window_logs: a search outlasted its hang guard\n", stderr);
    return finished ? 0 : 1;
}
