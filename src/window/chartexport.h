#pragma once

// What the window's charts share: their axes' round ticks, their PNG and SVG bytes, the save
// dialog that writes them, and the row of buttons under a chart.
#include "report/report.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <functional>

class Dialogs;
class QChart;
class QChartView;
class QHBoxLayout;
class QValueAxis;
class QWidget;

// Every series and axis of `chart` gone.
void clearChart(QChart& chart);

// The step of 1, 2 or 5 times a power of ten that cuts `span` into at most `intervals` parts.
double roundStep(double span, int intervals);
// The decimals a label needs to show multiples of `step` exactly.
int decimalsOf(double step);
// A locale whose numbers have the decimal separator of `numbers`: the system's when it has it.
QLocale numberLocale(const brevold::NumberFormat& numbers);
// An accuracy axis over low..high with a margin, clipped to 0..1, ticked at round values;
// 0..1 when low > high (nothing to show).
void setAccuracyAxis(QValueAxis& axis, double low, double high);

// The view as PNG or SVG bytes at its size, `title` as the image's title.
QByteArray chartPng(QChartView& view, const QString& title);
QByteArray chartSvg(QChartView& view, const QString& title);
// The bytes written to a file the user chooses, `suggested` offered; a failure reported.
void saveChartFile(Dialogs& dialogs, QWidget* parent, const QString& filter, const QString& suffix,
                   const QString& suggested, const QByteArray& bytes);
// Its PNG and SVG bytes saved through saveChartFile, named `baseName` + "-wykres" unless the
// user names them otherwise.
void saveChartPng(Dialogs& dialogs, QWidget* parent, QChartView& view, const QString& title, const QString& baseName);
void saveChartSvg(Dialogs& dialogs, QWidget* parent, QChartView& view, const QString& title, const QString& baseName);

// "Zapisz PNG…", "Zapisz SVG…" and "Kopiuj tabelę" at the right of a row, children of `owner`.
QHBoxLayout* chartButtons(QWidget* owner, const std::function<void()>& png, const std::function<void()>& svg,
                          const std::function<void()>& copy);
