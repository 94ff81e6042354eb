/*
 * Draws the accuracy curves of a K sweep in a separate window and exports them as a picture or as
 * table text. The constructor builds one chart, its view and the buttons; setCurves then refills
 * that same chart and keeps a copy of the curves and the separator, from which tableText builds
 * its text on request. The picture methods render the view as it currently stands into memory, and
 * save asks for a file name, writes those bytes and reports a failure through the dialogs object.
 */
#include "accuracychart.h"

#include "data/files.h"
#include "dialogs.h"
#include "placetext.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

AccuracyChart::AccuracyChart(Dialogs& dialogs, QWidget* parent) : QWidget(parent, Qt::Window), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("AccuracyChart"));
    setWindowTitle(QStringLiteral("Dokładność a liczba sąsiadów (K)"));
    resize(760, 520);

    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignRight);
    // The view takes ownership of the chart and is itself a child of this window, so neither needs
    // deleting here.
    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);

    auto* png = new QPushButton(QStringLiteral("Zapisz PNG…"), this);
    png->setObjectName(QStringLiteral("ZapiszPng"));
    auto* svg = new QPushButton(QStringLiteral("Zapisz SVG…"), this);
    svg->setObjectName(QStringLiteral("ZapiszSvg"));
    auto* copy = new QPushButton(QStringLiteral("Kopiuj tabelę"), this);
    copy->setObjectName(QStringLiteral("KopiujTabele"));
    connect(png, &QPushButton::clicked, this, &AccuracyChart::savePng);
    connect(svg, &QPushButton::clicked, this, &AccuracyChart::saveSvg);
    connect(copy, &QPushButton::clicked, this, &AccuracyChart::copyTable);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(png);
    buttons->addWidget(svg);
    buttons->addWidget(copy);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addLayout(buttons);
}

void AccuracyChart::setCurves(const brevold::SweepCurves& curves, const QString& dataFile, const QString& measure,
                              char sep)
{
    // The copy lets the table be made later, whatever becomes of the caller's object.
    curves_ = curves;
    sep_ = sep;
    chart_->removeAllSeries();
    for (QAbstractAxis* axis : chart_->axes()) {
        chart_->removeAxis(axis); // gives the axis back to us rather than deleting it
        delete axis;
    }
    // Both values go into a single arg call, so a "%2" inside a file name stays as text instead of
    // being replaced by the measure.
    chart_->setTitle(QStringLiteral("%1, odległość %2").arg(printableName(QFileInfo(dataFile).fileName()), measure));

    auto* axisK = new QValueAxis;
    axisK->setTitleText(QStringLiteral("Liczba sąsiadów (K)"));
    axisK->setLabelFormat(QStringLiteral("%d"));
    auto* axisAcc = new QValueAxis;
    axisAcc->setTitleText(QStringLiteral("Dokładność"));
    chart_->addAxis(axisK, Qt::AlignBottom);
    chart_->addAxis(axisAcc, Qt::AlignLeft);

    // A series can be attached only to axes of its own chart, so the axes are added above and the
    // series is added before attaching.
    auto add = [&](QAbstractSeries* series) {
        chart_->addSeries(series);
        series->attachAxis(axisK);
        series->attachAxis(axisAcc);
    };
    // The bounds start inverted so that the first accuracy, lying in 0..1, replaces them.
    double low = 1.0, high = 0.0;
    int reached = 1;
    auto* best = new QScatterSeries;
    best->setName(QStringLiteral("Najlepsze K foldu"));
    best->setMarkerSize(9.0);
    for (int f = 1; f <= curves.foldCount(); ++f) {
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("Fold %1").arg(f));
        const std::vector<double>& acc = curves.fold(f);
        for (std::size_t i = 0; i < acc.size(); ++i) {
            // Index 0 holds the accuracy for K = 1.
            line->append(double(i + 1), acc[i]);
            low = std::min(low, acc[i]);
            high = std::max(high, acc[i]);
        }
        reached = std::max(reached, int(acc.size()));
        add(line);
        // An empty fold has no best point to mark. bestK counts from 1, so a best K of 3 reads
        // acc[2].
        if (!acc.empty())
            best->append(double(curves.bestK(f)), acc[std::size_t(curves.bestK(f) - 1)]);
    }
    auto* mean = new QLineSeries;
    mean->setName(QStringLiteral("Średnia foldów"));
    QPen pen = mean->pen();
    pen.setWidthF(3.0);
    pen.setColor(Qt::black);
    mean->setPen(pen);
    // The mean stops at commonK, while the axis reaches to the end of the longest fold line.
    for (int K = 1; K <= curves.commonK(); ++K)
        mean->append(double(K), curves.mean(K));
    add(mean);
    add(best);

    // The upper end is at least 2, so a sweep that reached only K = 1 still gets an axis with some
    // width: 1 to 2 with two ticks. applyNiceNumbers may then adjust both range and ticks.
    axisK->setRange(1.0, double(std::max(reached, 2)));
    axisK->setTickCount(std::min(reached, 10) + 1);
    axisK->applyNiceNumbers();
    // The margin is 5% of the spread but at least 0.01, which keeps a flat curve off a zero-height
    // axis. Accuracies from 0.50 to 0.90 give 0.02 and a range of 0.48 to 0.92; the limits are
    // clamped to 0 and 1.
    const double margin = std::max(0.01, (high - low) * 0.05);
    axisAcc->setRange(std::max(0.0, low - margin), std::min(1.0, high + margin));
}

QString AccuracyChart::tableText() const { return QString::fromStdString(curves_.table(sep_)); }

QByteArray AccuracyChart::png() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer has no file name to take a format from, so the format is given.
    view_->grab().save(&buffer, "PNG");
    return bytes;
}

QByteArray AccuracyChart::svg() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(view_->size());
    generator.setViewBox(view_->rect());
    generator.setTitle(windowTitle());
    QPainter painter(&generator);
    view_->render(&painter);
    // The generator completes the document when painting ends, so this must come before the bytes
    // are returned.
    painter.end();
    return bytes;
}

// The bytes are rendered before the dialog opens, so the file shows the chart as it was when
// saving began. Cancelling the dialog writes nothing.
void AccuracyChart::save(const QString& filter, const QString& suffix, const QByteArray& bytes)
{
    const auto chosen = dialogs_.saveFile(this, filter, suffix);
    if (!chosen)
        return;
    QString path = *chosen;
    // "wykres" becomes "wykres.png", while a name that already has some suffix is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffix;
    // The result holds a value only on failure: the reason, in the local 8-bit encoding.
    if (const auto reason = brevold::writeFileReplacing(QFile::encodeName(path).toStdString(),
                                                        std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        dialogs_.error(this, QStringLiteral("Nie można zapisać pliku %1:\n%2")
                                 .arg(printableName(QDir::toNativeSeparators(path)), QString::fromLocal8Bit(reason->c_str())));
}

void AccuracyChart::savePng() { save(QStringLiteral("Obrazy PNG (*.png)"), QStringLiteral("png"), png()); }

void AccuracyChart::saveSvg() { save(QStringLiteral("Rysunki SVG (*.svg)"), QStringLiteral("svg"), svg()); }

void AccuracyChart::copyTable() { QGuiApplication::clipboard()->setText(tableText()); }
