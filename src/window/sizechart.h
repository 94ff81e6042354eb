#pragma once

#include "report/report.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class Dialogs;
class QChart;
class QChartView;

// The best subset a search scored of one size, with the spread of its score over the steps of
// a cross-validation where it has one.
struct SizeBest {
    int size = 0;
    double acc = 0.0;
    std::optional<double> sd;
    int K = 0;
    std::string mask;
};

// Accuracy against subset size: the best score of each size, a band of one standard deviation
// either side where the scores have one, the best and the parsimonious pick marked. It saves
// itself as PNG or SVG and copies its table, as the accuracy chart does.
class SizeChart : public QWidget {
    Q_OBJECT
public:
    SizeChart(Dialogs& dialogs, QWidget* parent = nullptr);

    // Sizes in ascending order; best and pick name sizes among them. `title` heads the chart,
    // `baseName` names its files.
    void setSizes(std::vector<SizeBest> sizes, std::optional<int> best, std::optional<int> pick, const QString& title,
                  const QString& baseName, const brevold::NumberFormat& numbers);
    void clear();

    QChart* chart() const { return chart_; }
    const std::vector<SizeBest>& sizes() const { return sizes_; }
    std::optional<int> best() const { return best_; }
    std::optional<int> pick() const { return pick_; }
    // "Rozmiar, Dokładność, Odch. std., K, Maska" a row per size, tab-separated.
    QString tableText() const;
    QByteArray png() const;
    QByteArray svg() const;

    void savePng();
    void saveSvg();
    void copyTable();

private:
    Dialogs& dialogs_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    std::vector<SizeBest> sizes_;
    std::optional<int> best_, pick_;
    QString title_;
    QString baseName_;
    brevold::NumberFormat numbers_;
};
