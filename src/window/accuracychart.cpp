/*
 * Draws accuracy against K after a sweep and hands the picture or its table on to files and the
 * clipboard. Data enters through setCurves, which keeps copies of the curves, source and number
 * format, then rebuilds the axes and series. While adding curves it gathers the lowest and highest
 * accuracy and the largest K, and setAxes turns these into ranges at the end. The kept copies
 * later supply the copied table and the suggested file names. The title is held as plain text and
 * wrapped anew whenever the chart's geometry changes.
 */
#include "accuracychart.h"

#include "chartexport.h"

#include "placetext.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Colour-blind safe (Okabe and Ito), without its yellow, which is faint on white.
constexpr std::array<QRgb, 6> kFoldColours = {0x0072B2, 0xD55E00, 0x009E73, 0xCC79A7, 0xE69F00, 0x56B4E9};

QString chartTitle(const SweepSource& s)
{
    // All three texts go into one arg() call, so a file name that itself contains "%2" is not
    // filled in with the measure.
    return QStringLiteral("%1 — odległość %2 — podział: %3")
        .arg(printableName(QFileInfo(s.dataFile).fileName()), s.measure, s.split);
}

// `title` as the chart's rich text, escaped and broken between words into lines of at most
// `width` pixels of `font`; a dash stays at the end of its line.
QString wrappedTitle(const QString& title, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    const QString dash = QStringLiteral("—");
    QStringList lines;
    QString line;
    for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // A dash joins the current line even when it overflows the width, so no wrapped line
        // begins with one. A single word wider than the width is kept whole on its line.
        if (!line.isEmpty() && word != dash && metrics.horizontalAdvance(longer) > width) {
            // Escaping waits until the line is complete: widths are measured on the plain text,
            // and the <br> joined in later remains markup.
            lines << line.toHtmlEscaped();
            line = word;
        } else {
            line = longer;
        }
    }
    lines << line.toHtmlEscaped();
    return lines.join(QStringLiteral("<br>"));
}

} // namespace

QColor foldColour(int f)
{
    // Folds count from 1 and the palette repeats: fold 1 takes index 0, and fold 7 takes (7 - 1) %
    // 6 = 0 again. f must be at least 1, as a negative remainder would index outside the array.
    // QColor ignores the alpha bits of a QRgb, which the palette leaves at zero, so the colours
    // are opaque.
    return QColor(kFoldColours[std::size_t((f - 1) % int(kFoldColours.size()))]);
}

AccuracyChart::AccuracyChart(Dialogs& dialogs, QWidget* parent) : QWidget(parent, Qt::Window), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("AccuracyChart"));
    setWindowTitle(QStringLiteral("Dokładność a liczba sąsiadów (K)"));
    resize(760, 520);

    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignRight);
    chart_->setLocalizeNumbers(true);
    // The view takes ownership of the chart; chart_ is only a pointer for later use.
    view_ = new QChartView(chart_, this);
    // Line breaks depend on the chart's width, so they are worked out again on each change. Before
    // the first setCurves title_ is empty, which gives an empty title.
    connect(chart_, &QGraphicsWidget::geometryChanged, this, &AccuracyChart::showTitle);
    view_->setRenderHint(QPainter::Antialiasing);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addLayout(chartButtons(this, [this] { savePng(); }, [this] { saveSvg(); }, [this] { copyTable(); }));
}

namespace {

// A curve of accuracies for K = 1, 2, ...
QLineSeries* curveSeries(const QString& name, const QColor& colour, double width, const std::vector<double>& acc)
{
    auto* line = new QLineSeries;
    line->setName(name);
    QPen pen = line->pen();
    pen.setWidthF(width);
    pen.setColor(colour);
    line->setPen(pen);
    for (std::size_t i = 0; i < acc.size(); ++i)
        line->append(double(i + 1), acc[i]);
    return line;
}

} // namespace

void AccuracyChart::setCurves(const brevold::SweepCurves& curves, const SweepSource& source,
                             const brevold::NumberFormat& numbers,
                             const std::vector<std::pair<int, brevold::RepeatSpread>>& band)
{
    curves_ = curves;
    source_ = source;
    numbers_ = numbers;
    // Only the old series and axes go. The chart object stays, and with it the view's link to it
    // and the connection that wraps the title.
    clearChart(*chart_);
    title_ = chartTitle(source);
    showTitle();
    chart_->setLocale(numberLocale(numbers));

    auto* axisK = new QValueAxis;
    axisK->setTitleText(QStringLiteral("Liczba sąsiadów (K)"));
    auto* axisAcc = new QValueAxis;
    axisAcc->setTitleText(QStringLiteral("Dokładność"));
    chart_->addAxis(axisK, Qt::AlignBottom);
    chart_->addAxis(axisAcc, Qt::AlignLeft);

    // A series can be attached only to axes of the chart it already belongs to, so the axes are
    // added above and addSeries comes before attachAxis.
    auto add = [&](QAbstractSeries* series) {
        chart_->addSeries(series);
        series->attachAxis(axisK);
        series->attachAxis(axisAcc);
    };
    // The span starts reversed, so the first accuracy between 0 and 1 sets both ends. When no
    // curve has a value, high stays below low, and setAccuracyAxis takes that as an empty chart.
    double low = 1.0, high = 0.0;
    int reached = 1;
    auto* best = new QScatterSeries;
    best->setName(QStringLiteral("Najlepsze K foldu"));
    best->setMarkerSize(9.0);
    best->setColor(Qt::darkGray); // the legend's; each marker has its fold's colour
    for (int f = 1; f <= curves.foldCount(); ++f) {
        const std::vector<double>& acc = curves.fold(f);
        for (double a : acc) {
            low = std::min(low, a);
            high = std::max(high, a);
        }
        // The K axis must reach the end of the longest fold, as folds may differ in length.
        reached = std::max(reached, int(acc.size()));
        add(curveSeries(QStringLiteral("Fold %1").arg(f), foldColour(f), 2.0, acc));
        if (!acc.empty()) {
            // bestK counts from 1 and the vector from 0: a best K of 3 reads acc[2]. An empty fold
            // is skipped, since it has no such element.
            best->append(double(curves.bestK(f)), acc[std::size_t(curves.bestK(f) - 1)]);
            // The point just appended is the last one, so count() - 1 is its index; this overrides
            // the series' grey for that marker alone.
            best->setPointConfiguration(best->count() - 1, QXYSeries::PointConfiguration::Color, foldColour(f));
        }
    }
    std::vector<double> mean;
    // The mean is asked for only up to commonK(), so this curve may end before the longest fold
    // does.
    for (int K = 1; K <= curves.commonK(); ++K)
        mean.push_back(curves.mean(K));
    add(curveSeries(QStringLiteral("Średnia foldów"), Qt::black, 3.0, mean));
    if (!band.empty())
        addRepeatBand(band, add, low, high, reached);
    // Later series are drawn over earlier ones, so the markers stay visible on top of the curves
    // and the band.
    add(best);
    setAxes(reached, low, high);
}

void AccuracyChart::addRepeatBand(const std::vector<std::pair<int, brevold::RepeatSpread>>& band,
                                  const std::function<void(QAbstractSeries*)>& add, double& low, double& high,
                                  int& reached)
{
    // An area series does not own its bounds: they are its children, deleted with it.
    auto* area = new QAreaSeries;
    auto* upper = new QLineSeries(area);
    auto* lower = new QLineSeries(area);
    auto* repeats = new QLineSeries;
    // K comes from each pair, so the values need not start at 1. The band's edges widen the span,
    // not just its mean: mean 0.80 with deviation 0.05 stretches it to include 0.75 and 0.85.
    for (const auto& [K, s] : band) {
        upper->append(K, s.mean + s.deviation);
        lower->append(K, s.mean - s.deviation);
        repeats->append(K, s.mean);
        low = std::min(low, s.mean - s.deviation);
        high = std::max(high, s.mean + s.deviation);
        reached = std::max(reached, K);
    }
    area->setUpperSeries(upper);
    area->setLowerSeries(lower);
    area->setName(QStringLiteral("± odchylenie standardowe powtórzeń"));
    // The low alpha lets the fold curves, drawn earlier, show through the band.
    area->setColor(QColor(200, 60, 60, 50));
    area->setBorderColor(QColor(200, 60, 60, 90));
    add(area);
    repeats->setName(QStringLiteral("Średnia powtórzeń"));
    repeats->setPen(QPen(QColor(170, 30, 30), 3.0));
    add(repeats);
}

void AccuracyChart::setAxes(int reachedK, double low, double high)
{
    // Axes are looked up by orientation, so setCurves must have added one of each before this
    // call.
    auto* axisK = qobject_cast<QValueAxis*>(chart_->axes(Qt::Horizontal).value(0));
    auto* axisAcc = qobject_cast<QValueAxis*>(chart_->axes(Qt::Vertical).value(0));
    // Ticks at round values: multiples of a step of 1, 2 or 5 times a power of ten.
    const int lastK = std::max(reachedK, 2);
    // A sweep that reached only K = 1 still gets the range 1 to 2, as equal ends would leave the
    // axis no width.
    axisK->setRange(1.0, double(lastK));
    axisK->setTickType(QValueAxis::TicksDynamic);
    axisK->setTickAnchor(0.0);
    // A last K of 30 gives a raw step of 2.9, rounded up to 5, so ticks stand at 5, 10 and on to
    // 30. A last K of 5 would give 0.5; it is raised to 1 because K is whole and the labels have
    // no decimals.
    axisK->setTickInterval(std::max(1.0, roundStep(lastK - 1, 10)));
    axisK->setLabelFormat(QStringLiteral("%.0f"));

    setAccuracyAxis(*axisAcc, low, high);
}

void AccuracyChart::showTitle()
{
    // The chart cuts a title wider than itself: it gets lines that fit within its margins and
    // the text's own (a few pixels each side, with some to spare).
    constexpr int kTextMargins = 24;
    const QMargins m = chart_->margins();
    const int width = int(chart_->size().width()) - m.left() - m.right() - kTextMargins;
    // A chart not yet laid out can yield a negative width. With 1 pixel instead, wrapping still
    // works and puts nearly every word on its own line until the next geometry change.
    chart_->setTitle(wrappedTitle(title_, chart_->titleFont(), std::max(width, 1)));
}

QString AccuracyChart::tableText() const { return QString::fromStdString(curves_.table(numbers_)); }

// Exports get the plain title_, free of the line breaks and escapes that showTitle adds for
// display.
QByteArray AccuracyChart::png() const { return chartPng(*view_, title_); }

QByteArray AccuracyChart::svg() const { return chartSvg(*view_, title_); }

// Named after the sweep's data file, which the window may have changed since.
void AccuracyChart::savePng()
{
    saveChartPng(dialogs_, this, *view_, title_, QFileInfo(source_.dataFile).completeBaseName());
}

void AccuracyChart::saveSvg()
{
    saveChartSvg(dialogs_, this, *view_, title_, QFileInfo(source_.dataFile).completeBaseName());
}

void AccuracyChart::copyTable() { QGuiApplication::clipboard()->setText(tableText()); }
