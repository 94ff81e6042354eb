#pragma once

#include "crossval/confusion.h"
#include "report/report.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QTableWidget;

// The confusion matrix of a fixed-K run, summed over its steps, with the class names along both
// edges, the per-class measures with their averages, balanced accuracy and Cohen's kappa.
class ConfusionWindow : public QWidget {
    Q_OBJECT
public:
    explicit ConfusionWindow(QWidget* parent = nullptr);

    // `source` names the run for the title.
    void setMatrix(const brevold::ConfusionMatrix& matrix, const QStringList& classNames, const QString& source,
                   const brevold::NumberFormat& numbers);
    // Both tables and the two figures as tab-separated text, as "Kopiuj tabelę" copies them.
    QString tableText() const;
    void copyTable();

private:
    QString number(double v) const;

    QTableWidget* matrix_ = nullptr;
    QTableWidget* measures_ = nullptr;
    QLabel* summary_ = nullptr;
    brevold::NumberFormat numbers_;
    QList<QPair<QString, QString>> figures_; // balanced accuracy, kappa, accuracy
};
