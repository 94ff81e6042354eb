/*
 * Puts the window's questions to the user through modal Qt dialogs and turns each outcome into a
 * plain return value. A method builds its dialog on the stack, blocks in exec() and reads the
 * answer before the dialog is destroyed. Cancelling a choice gives an empty optional, distinct
 * from any chosen value, while confirm folds everything but Yes into false. Opening and saving
 * differ only in how they prepare the dialog that runFileDialog then runs.
 */
#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

QString boxTitle()
{
    return QApplication::applicationDisplayName();
}

// The caller sets the mode, filters and suggested name first. An accepted dialog without a
// selected file counts as cancelled, so constFirst() is never called on an empty list.
std::optional<QString> runFileDialog(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// Plain text: a message quoting a name from a file or a file's name must not be taken for
// HTML, which a tag in its first line would otherwise make it.
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, boxTitle(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void QtDialogs::information(QWidget* parent, const QString& text)
{
    showMessage(parent, QMessageBox::Information, text);
}

void QtDialogs::error(QWidget* parent, const QString& text)
{
    showMessage(parent, QMessageBox::Critical, text);
}

bool QtDialogs::confirm(QWidget* parent, const QString& question)
{
    QMessageBox box(QMessageBox::Question, boxTitle(), question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // Enter then answers No, so agreeing takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::openFile(QWidget* parent, const QString& filter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Qt's combined form is cut into single filters: "Opis (*.ext);;Opis (*)" gives two entries.
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    return runFileDialog(dialog);
}

std::optional<QString> QtDialogs::saveFile(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                           const QString& suggestedName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    dialog.setDefaultSuffix(defaultSuffix);
    // Keeps Qt's question about replacing an existing file, on which the promise of saveFile to
    // its callers rests.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName);
    return runFileDialog(dialog);
}

std::optional<int> QtDialogs::chooseItem(QWidget* parent, const QString& question, const QStringList& items,
                                         int suggested)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(boxTitle());
    dialog.setLabelText(question);
    dialog.setComboBoxItems(items);
    dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
    // An index outside the list, such as -1, leaves the dialog's own initial selection.
    if (suggested >= 0 && suggested < items.size())
        dialog.setTextValue(items.at(suggested));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The dialog returns text, not a position, so the index is found by searching. The items need
    // distinct texts, because the first match is taken; a text not in the list gives nothing.
    const qsizetype chosen = items.indexOf(dialog.textValue());
    return chosen < 0 ? std::nullopt : std::optional<int>(int(chosen));
}

std::optional<EvaluationChoice> QtDialogs::chooseEvaluation(QWidget* parent, const EvaluationChoice& current)
{
    EvaluationDialog dialog(current, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

std::optional<StrategyChoice> QtDialogs::chooseStrategy(QWidget* parent, const StrategyChoice& current,
                                                        const QString& protocol)
{
    StrategyDialog dialog(current, protocol, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}
