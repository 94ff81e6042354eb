#pragma once

#include "crossval/sweepcurves.h"

#include <QWidget>

#include <optional>

class Dialogs;
class QChart;
class QChartView;
class QPushButton;

// A window of its own, beside the main one: accuracy against K after a K sweep, one line per
// fold, the mean over the folds, each fold's best K marked. It saves itself as PNG or SVG and
// copies its table to the clipboard for a spreadsheet.
class AccuracyChart : public QWidget {
    Q_OBJECT
public:
    AccuracyChart(Dialogs& dialogs, QWidget* parent = nullptr);

    // Shows `curves`; the title names the data file and the measure. `sep` is the decimal
    // separator of the copied table.
    void setCurves(const brevold::SweepCurves& curves, const QString& dataFile, const QString& measure, char sep);

    QChart* chart() const { return chart_; }
    // The table as the clipboard gets it.
    QString tableText() const;

    // The chart as PNG or SVG bytes, at the view's size.
    QByteArray png() const;
    QByteArray svg() const;

    // The buttons' work: a file chosen in a save dialog and written, or the clipboard.
    void savePng();
    void saveSvg();
    void copyTable();

private:
    void save(const QString& filter, const QString& suffix, const QByteArray& bytes);

    Dialogs& dialogs_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    brevold::SweepCurves curves_;
    char sep_ = '.';
};
