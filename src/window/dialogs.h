#pragma once

#include "evaluationsettings.h"
#include "strategydialog.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The window's modal conversations with the user. The program answers them with message
// boxes and file dialogs; tests answer them without a person.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A plain message with one OK button.
    virtual void information(QWidget* parent, const QString& text) = 0;
    // A failure report.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A question answered yes (true) or no; no is the default answer.
    virtual bool confirm(QWidget* parent, const QString& question) = 0;
    // An existing file to read; nothing when the user cancels. `filter` in Qt's form
    // ("Opis (*.ext);;Opis (*)").
    virtual std::optional<QString> openFile(QWidget* parent, const QString& filter) = 0;
    // A file to write, the user having agreed to replace an existing one; nothing when the
    // user cancels. `defaultSuffix` is added by the dialog to a name without one; the dialog
    // offers `suggestedName` (none when empty).
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                            const QString& suggestedName) = 0;
    // One of `items` (its index), offered with `question` and `suggested` selected; nothing
    // when the user cancels.
    virtual std::optional<int> chooseItem(QWidget* parent, const QString& question, const QStringList& items,
                                          int suggested) = 0;
    // The evaluation settings, offered with `current`; nothing when the user cancels.
    virtual std::optional<EvaluationChoice> chooseEvaluation(QWidget* parent, const EvaluationChoice& current) = 0;
    // The search window's strategy and score, offered with `current`; `protocol` names the
    // main window's protocol where a subset can be scored by it (else empty); nothing when the
    // user cancels.
    virtual std::optional<StrategyChoice> chooseStrategy(QWidget* parent, const StrategyChoice& current,
                                                         const QString& protocol) = 0;
};

// Message boxes and file dialogs of Qt.
class QtDialogs : public Dialogs {
public:
    void information(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& question) override;
    std::optional<QString> openFile(QWidget* parent, const QString& filter) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                    const QString& suggestedName) override;
    std::optional<int> chooseItem(QWidget* parent, const QString& question, const QStringList& items,
                                  int suggested) override;
    std::optional<EvaluationChoice> chooseEvaluation(QWidget* parent, const EvaluationChoice& current) override;
    std::optional<StrategyChoice> chooseStrategy(QWidget* parent, const StrategyChoice& current,
                                                 const QString& protocol) override;
};
