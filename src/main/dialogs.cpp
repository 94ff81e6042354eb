/*
 * Shows message boxes and file pickers through Qt widgets. Opening and saving each set up a
 * QFileDialog and share one helper, which runs it modally and turns the outcome into an optional
 * path. An empty optional means that the user chose nothing.
 */
#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QString boxTitle()
{
    return QApplication::applicationDisplayName();
}

std::optional<QString> runFileDialog(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    // Cancelling gives nullopt, and so does accepting with an empty selection, which also keeps
    // constFirst from reading an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

void QtDialogs::information(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, boxTitle(), text);
}

void QtDialogs::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, boxTitle(), text);
}

std::optional<QString> QtDialogs::openFile(QWidget* parent, const QString& filter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A filter of "A (*.a);;B (*)" becomes two entries.
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    return runFileDialog(dialog);
}

std::optional<QString> QtDialogs::saveFile(QWidget* parent, const QString& filter, const QString& defaultSuffix)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    return runFileDialog(dialog);
}
