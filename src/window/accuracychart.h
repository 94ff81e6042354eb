#pragma once

#include "anchors.h" // placeBesideWindow and showInFront, which open the chart beside the main window
#include "crossval/repeatstats.h"
#include "report/sweepcurves.h"

#include <functional>

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class Dialogs;
class QAbstractSeries;
class QChart;
class QChartView;

// What a K sweep ran on, as its chart names it: the chart keeps it, so a later load, split or
// measure does not relabel old curves.
struct SweepSource {
    QString dataFile; // the data file as the window names it
    QString measure;  // the distance measure
    QString split;    // the split, as the status bar words it ("losowy, ziarno 7")
};

// The colour of fold f's line and best-K marker: six folds and the black mean stay distinct.
QColor foldColour(int f);

// A window of its own, beside the main one: accuracy against K after a K sweep, one line per
// fold, the mean over the folds, each fold's best K marked. It saves itself as PNG or SVG and
// copies its table to the clipboard for a spreadsheet.
class AccuracyChart : public QWidget {
    Q_OBJECT
public:
    AccuracyChart(Dialogs& dialogs, QWidget* parent = nullptr);

    // Shows `curves`; the title names the sweep's data file, measure and split. `numbers` holds
    // the decimal separator of the copied table and of the axes.
    // `band`, of a repeated sweep, holds per K the spread of the repeats' mean curves: drawn as
    // their mean with a band of one standard deviation on either side.
    void setCurves(const brevold::SweepCurves& curves, const SweepSource& source, const brevold::NumberFormat& numbers,
                   const std::vector<std::pair<int, brevold::RepeatSpread>>& band = {});

    QChart* chart() const { return chart_; }
    // The table as the clipboard gets it.
    QString tableText() const;

    // The chart as PNG or SVG bytes, at the view's size, titled as the chart is.
    QByteArray png() const;
    QByteArray svg() const;

    // The buttons' work: a file chosen in a save dialog and written, or the clipboard.
    void savePng();
    void saveSvg();
    void copyTable();

private:
    // The title in lines that fit the chart's present width.
    void showTitle();
    void setAxes(int reachedK, double low, double high);
    // A repeated sweep's mean curve with its band of one deviation, widening the axes' span.
    void addRepeatBand(const std::vector<std::pair<int, brevold::RepeatSpread>>& band,
                       const std::function<void(QAbstractSeries*)>& add, double& low, double& high, int& reached);

    Dialogs& dialogs_;
    QChart* chart_ = nullptr;
    QString title_; // as shown, plain text
    QChartView* view_ = nullptr;
    brevold::SweepCurves curves_;
    SweepSource source_;
    brevold::NumberFormat numbers_;
};
