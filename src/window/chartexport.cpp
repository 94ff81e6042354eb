/*
 * Does the work around a chart that does not depend on its curves: clearing it, choosing round
 * axis steps, rendering it to bytes and saving those. setAccuracyAxis takes its tick interval from
 * roundStep and its label precision from decimalsOf. Each save function renders the view before
 * saveChartFile opens the dialog, so the file shows the chart as it was when saving began.
 * chartButtons only connects buttons to the callbacks it is given.
 */
#include "chartexport.h"

#include "data/files.h"
#include "dialogs.h"
#include "placetext.h"
#include "tbutton.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

void clearChart(QChart& chart)
{
    // Series go first, so none is still attached to an axis when that axis is deleted.
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis); // gives the axis back to us rather than deleting it
        delete axis;
    }
}

double roundStep(double span, int intervals)
{
    // Written as a negation so that NaN is caught too, along with zero and negative spans, whose
    // logarithm is of no use below.
    if (!(span > 0.0))
        return 1.0;
    const double raw = span / intervals;
    // The power of ten at or below the raw step. A span of 0.37 in 8 intervals gives raw 0.04625
    // and power 0.01; 1 and 2 times that are too small, so the step is 0.05.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        // The small tolerance keeps a raw step that rounding left a hair above a round value from
        // jumping to the next one.
        if (m * power >= raw * (1.0 - 1e-9))
            return m * power;
    }
    return 10.0 * power;
}

int decimalsOf(double step)
{
    int d = 0;
    // Adds decimals until the scaled step is whole: 0.05 becomes 0.5, then 5, so it needs 2. The
    // limit of 6 ends the loop for a step that never gets there.
    while (d < 6 && std::abs(step * std::pow(10.0, d) - std::round(step * std::pow(10.0, d))) > 1e-6)
        ++d;
    return d;
}

QLocale numberLocale(const brevold::NumberFormat& numbers)
{
    const char sep = numbers.decimalPoint();
    QLocale locale = QLocale::system();
    // The system's locale is kept when its decimal separator already matches. Otherwise a comma
    // selects Polish and anything else the C locale.
    if (locale.decimalPoint() != QString(QLatin1Char(sep)))
        locale = sep == ',' ? QLocale(QLocale::Polish, QLocale::Poland) : QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

void setAccuracyAxis(QValueAxis& axis, double low, double high)
{
    // A reversed span means no accuracy was gathered, so the whole scale from 0 to 1 is shown.
    if (high < low) {
        low = 0.0;
        high = 1.0;
    }
    // The least margin of 0.01 gives equal accuracies a span to divide.
    const double margin = std::max(0.01, (high - low) * 0.05);
    low = std::max(0.0, low - margin);
    high = std::min(1.0, high + margin);
    const double step = roundStep(high - low, 8);
    // The ends move outwards to multiples of the step. Accuracies from 0.72 to 0.93 get a margin
    // of 0.0105 and a step of 0.05, so the axis runs from 0.70 to 0.95. The 1e-9 terms prevent an
    // extra step when a quotient misses a whole number by rounding.
    axis.setRange(std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step);
    axis.setTickType(QValueAxis::TicksDynamic);
    axis.setTickAnchor(0.0);
    axis.setTickInterval(step);
    // For a step of 0.05 this becomes "%.2f".
    axis.setLabelFormat(QStringLiteral("%.%1f").arg(decimalsOf(step)));
}

QByteArray chartPng(QChartView& view, const QString& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage image = view.grab().toImage();
    // The text must be set before save(), which writes it into the PNG with the pixels.
    image.setText(QStringLiteral("Title"), title);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray chartSvg(QChartView& view, const QString& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(view.size());
    generator.setViewBox(view.rect());
    generator.setTitle(title);
    QPainter painter(&generator);
    view.render(&painter);
    // The generator writes out its document when painting ends, so this must come before the bytes
    // are returned.
    painter.end();
    return bytes;
}

void saveChartFile(Dialogs& dialogs, QWidget* parent, const QString& filter, const QString& suffix,
                   const QString& suggested, const QByteArray& bytes)
{
    const auto chosen = dialogs.saveFile(parent, filter, suffix, suggested);
    if (!chosen)
        return;
    QString path = *chosen;
    // A name without a suffix gets one, so "wykres" becomes "wykres.png". A suffix the user typed
    // is kept, though it does not change the format written.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffix;
    // The view carries an explicit length, so zero bytes inside a PNG do not cut it short. A
    // returned reason means the write failed.
    if (const auto reason = brevold::writeFileReplacing(QFile::encodeName(path).toStdString(),
                                                        std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        dialogs.error(parent, QStringLiteral("Nie można zapisać pliku %1:\n%2")
                                  .arg(printableName(QDir::toNativeSeparators(path)), QString::fromLocal8Bit(reason->c_str())));
}

void saveChartPng(Dialogs& dialogs, QWidget* parent, QChartView& view, const QString& title, const QString& baseName)
{
    saveChartFile(dialogs, parent, QStringLiteral("Obrazy PNG (*.png)"), QStringLiteral("png"),
                  baseName + QStringLiteral("-wykres.png"), chartPng(view, title));
}

void saveChartSvg(Dialogs& dialogs, QWidget* parent, QChartView& view, const QString& title, const QString& baseName)
{
    saveChartFile(dialogs, parent, QStringLiteral("Rysunki SVG (*.svg)"), QStringLiteral("svg"),
                  baseName + QStringLiteral("-wykres.svg"), chartSvg(view, title));
}

QHBoxLayout* chartButtons(QWidget* owner, const std::function<void()>& png, const std::function<void()>& svg,
                          const std::function<void()>& copy)
{
    // Enter presses them, as it does the main window's buttons.
    auto* pngButton = new TButton(QStringLiteral("Zapisz PNG…"), owner);
    pngButton->setObjectName(QStringLiteral("ZapiszPng"));
    auto* svgButton = new TButton(QStringLiteral("Zapisz SVG…"), owner);
    svgButton->setObjectName(QStringLiteral("ZapiszSvg"));
    auto* copyButton = new TButton(QStringLiteral("Kopiuj tabelę"), owner);
    copyButton->setObjectName(QStringLiteral("KopiujTabele"));
    // With owner as the context object, the connections end when it is deleted, so callbacks that
    // capture it are not run afterwards.
    QObject::connect(pngButton, &QPushButton::clicked, owner, png);
    QObject::connect(svgButton, &QPushButton::clicked, owner, svg);
    QObject::connect(copyButton, &QPushButton::clicked, owner, copy);
    // The layout has no parent yet; the caller adds it to its own layout, which then owns it. The
    // leading stretch pushes the buttons to the far end.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(pngButton);
    buttons->addWidget(svgButton);
    buttons->addWidget(copyButton);
    return buttons;
}
