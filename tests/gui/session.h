#pragma once
// What the window's tests share: a window started in a scratch folder, answers to its
// dialogs, and readers of its log.
#include "../hangguard.h"
#include "dialogs.h"
#include "tbutton.h"
#include "tform1.h"
#include "tmemo.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStatusBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace windowtest {

// How long a test waits for the window system to show, activate or resize a window: far
// longer than it takes, so that only a hang fails.
inline int eventWaitMs() { return brevold::test::hangGuardMs(std::chrono::minutes(1)); }

// The real data set, or the project's own sample where it is absent.
inline const QString kDataFile = QFile::exists(QStringLiteral(BREVOLD_DATA_DIR "/heart_disease.tab"))
                              ? QStringLiteral(BREVOLD_DATA_DIR "/heart_disease.tab")
                              : QStringLiteral(BREVOLD_EXAMPLES_DIR "/heart_disease.tab");
// Answers the window's dialogs as a test tells it to, and keeps what it was shown.
class ScriptedDialogs : public Dialogs {
public:
    void information(QWidget*, const QString& text) override { infos << text; }
    void error(QWidget*, const QString& text) override { errors << text; }
    bool confirm(QWidget*, const QString& question) override
    {
        questions << question;
        return confirmAnswer;
    }
    std::optional<QString> openFile(QWidget*, const QString& filter) override
    {
        openFilter = filter;
        return openAnswer;
    }
    std::optional<QString> saveFile(QWidget*, const QString& filter, const QString&, const QString& suggested) override
    {
        saveFilter = filter;
        saveSuggested = suggested;
        return saveAnswer;
    }
    std::optional<int> chooseItem(QWidget*, const QString& question, const QStringList& items, int suggested) override
    {
        chooseQuestions << question;
        chooseItems = items;
        chooseSuggested = suggested;
        return chooseAnswer;
    }
    std::optional<EvaluationChoice> chooseEvaluation(QWidget*, const EvaluationChoice& current) override
    {
        evaluationOffered = current;
        return evaluationAnswer;
    }

    std::optional<StrategyChoice> chooseStrategy(QWidget*, const StrategyChoice& current, const QString& protocol) override
    {
        strategyOffered = current;
        strategyProtocol = protocol;
        return strategyAnswer;
    }

    QStringList infos;
    QStringList errors;
    QStringList questions; // asked through confirm, answered confirmAnswer
    bool confirmAnswer = false;
    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    QString openFilter;
    QString saveFilter;
    QString saveSuggested;
    // The lists offered to choose from, and the answer, an index or nothing (Cancel).
    QStringList chooseQuestions;
    QStringList chooseItems;
    int chooseSuggested = -1;
    std::optional<int> chooseAnswer;
    // The evaluation settings offered, and the answer (nothing: Cancel).
    EvaluationChoice evaluationOffered;
    std::optional<EvaluationChoice> evaluationAnswer;
    // The search strategy offered, the protocol named with it, and the answer (nothing: Cancel).
    StrategyChoice strategyOffered;
    QString strategyProtocol;
    std::optional<StrategyChoice> strategyAnswer;
};

// A window started in a fresh working directory, with or without the default data file.
class Session {
public:
    explicit Session(const QByteArray& dataBytes = {}, bool withHeart = true)
    {
        previousDir = QDir::currentPath();
        if (withHeart)
            QFile::copy(kDataFile, dir.filePath(QStringLiteral("heart_disease.tab")));
        if (!dataBytes.isEmpty()) {
            QFile f(dir.filePath(QStringLiteral("heart_disease.tab")));
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(dataBytes);
        }
        QDir::setCurrent(dir.path());
        form = std::make_unique<TForm1>(dialogs);
        form->show();
        (void)QTest::qWaitForWindowExposed(form.get(), eventWaitMs());
    }
    ~Session()
    {
        form.reset();
        QDir::setCurrent(previousDir);
    }

    template <class T>
    T* get(const char* name) const
    {
        T* w = form->findChild<T*>(QLatin1String(name));
        if (!w)
            throw std::runtime_error(std::string("no control ") + name);
        return w;
    }
    TButton* button(const char* name) const { return get<TButton>(name); }
    TMemo* log() const { return get<TMemo>("Log"); }
    QString status() const { return form->statusBar()->currentMessage(); }

    QTemporaryDir dir;
    QString previousDir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TForm1> form;
};

// The messages' first lines: the exact texts, without the place a load failure adds below.
inline QStringList firstLines(const QStringList& messages)
{
    QStringList first;
    for (const QString& m : messages)
        first << m.section(QLatin1Char('\n'), 0, 0);
    return first;
}

// The lines of `lines` from the one equal to `from` up to, not including, the next `to`.
inline QStringList section(const QStringList& lines, const QString& from, const QString& to)
{
    const qsizetype start = lines.indexOf(from);
    if (start < 0)
        return {};
    const qsizetype end = lines.indexOf(to, start + 1);
    return lines.mid(start + 1, end < 0 ? -1 : end - start - 1);
}

inline int countPrefixed(const QStringList& lines, const QString& prefix)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The report lines a reader compares: durations differ from run to run.
inline QStringList withoutDurations(QStringList lines)
{
    lines.removeIf([](const QString& l) { return l.startsWith(QStringLiteral("Czas pracy: ")); });
    return lines;
}

inline void trigger(const Session& s, const char* action)
{
    QAction* a = s.form->findChild<QAction*>(QLatin1String(action));
    QVERIFY2(a, action);
    a->trigger();
}

#ifdef BREVOLD_BATCH
// The batch tool's standard output, run in the session's folder under the C locale; the error
// output in its place when it fails or outlasts the hang guard.
inline QByteArray batchOutput(const Session& s, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(s.dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BREVOLD_BATCH), args);
    if (!p.waitForFinished(brevold::test::hangGuardMs(std::chrono::minutes(10))) || p.exitCode() != 0)
        return "batch failed: " + p.readAllStandardError();
    return p.readAllStandardOutput();
}

// The batch tool's report, a line each.
inline QStringList batchReport(const Session& s, const QStringList& args)
{
    QStringList lines = QString::fromUtf8(batchOutput(s, args)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
#endif

} // namespace windowtest
