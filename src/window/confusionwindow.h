#pragma once

#include "crossval/confusion.h"
#include "crossval/steps.h"
#include "report/report.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QTableWidget;

// How a fixed-K run came by its counts: which objects it classified, against which, how often.
struct ConfusionCounts {
    brevold::Protocol protocol = brevold::Protocol::ReferenceFold;
    int folds = 2;
    int repeats = 1;     // the deals the matrix sums
    int foldObjects = 0; // objects dealt into the folds: folds times the fold size
    int objects = 0;     // objects loaded
};

// How many times the run counts each object it classifies: under the reference-fold protocol
// once per other fold (folds - 1), else once; times the repeats.
int countsPerObject(const ConfusionCounts& counts);
// The window's note on the counts: the protocol's steps, the count of each object, the objects
// left out of the folds, and the total the matrix sums to.
QString countsNote(const ConfusionCounts& counts);

// The confusion matrix of a fixed-K run, summed over its steps, with the class names along both
// edges, the per-class measures with their averages, balanced accuracy and Cohen's kappa.
class ConfusionWindow : public QWidget {
    Q_OBJECT
public:
    explicit ConfusionWindow(QWidget* parent = nullptr);

    // `source` names the run for the title; `counts` says how the run came by its counts.
    void setMatrix(const brevold::ConfusionMatrix& matrix, const QStringList& classNames, const QString& source,
                   const brevold::NumberFormat& numbers, const ConfusionCounts& counts);
    // Both tables and the two figures as tab-separated text, as "Kopiuj tabelę" copies them.
    QString tableText() const;
    void copyTable();

private:
    QString number(double v) const;

    QTableWidget* matrix_ = nullptr;
    QTableWidget* measures_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* summary_ = nullptr;
    brevold::NumberFormat numbers_;
    QList<QPair<QString, QString>> figures_; // balanced accuracy, kappa, accuracy
};
