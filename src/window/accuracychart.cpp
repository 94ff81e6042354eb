#include "accuracychart.h"

#include "data/files.h"
#include "dialogs.h"
#include "tbutton.h"
#include "placetext.h"

#include <QAreaSeries>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Colour-blind safe (Okabe and Ito), without its yellow, which is faint on white.
constexpr std::array<QRgb, 6> kFoldColours = {0x0072B2, 0xD55E00, 0x009E73, 0xCC79A7, 0xE69F00, 0x56B4E9};

// The step of 1, 2 or 5 times a power of ten that cuts `span` into at most `intervals` parts.
double roundStep(double span, int intervals)
{
    if (!(span > 0.0))
        return 1.0;
    const double raw = span / intervals;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw * (1.0 - 1e-9))
            return m * power;
    }
    return 10.0 * power;
}

// The decimals a label needs to show multiples of `step` exactly.
int decimalsOf(double step)
{
    int d = 0;
    while (d < 6 && std::abs(step * std::pow(10.0, d) - std::round(step * std::pow(10.0, d))) > 1e-6)
        ++d;
    return d;
}

// A locale whose numbers have the decimal separator of `numbers`: the system's when it has it.
QLocale numberLocale(const brevold::NumberFormat& numbers)
{
    const char sep = numbers.decimalPoint();
    QLocale locale = QLocale::system();
    if (locale.decimalPoint() != QString(QLatin1Char(sep)))
        locale = sep == ',' ? QLocale(QLocale::Polish, QLocale::Poland) : QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString chartTitle(const SweepSource& s)
{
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
        if (!line.isEmpty() && word != dash && metrics.horizontalAdvance(longer) > width) {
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
    view_ = new QChartView(chart_, this);
    connect(chart_, &QGraphicsWidget::geometryChanged, this, &AccuracyChart::showTitle);
    view_->setRenderHint(QPainter::Antialiasing);

    // Enter presses them, as it does the main window's buttons.
    auto* png = new TButton(QStringLiteral("Zapisz PNG…"), this);
    png->setObjectName(QStringLiteral("ZapiszPng"));
    auto* svg = new TButton(QStringLiteral("Zapisz SVG…"), this);
    svg->setObjectName(QStringLiteral("ZapiszSvg"));
    auto* copy = new TButton(QStringLiteral("Kopiuj tabelę"), this);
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
    chart_->removeAllSeries();
    for (QAbstractAxis* axis : chart_->axes()) {
        chart_->removeAxis(axis); // gives the axis back to us rather than deleting it
        delete axis;
    }
    title_ = chartTitle(source);
    showTitle();
    chart_->setLocale(numberLocale(numbers));

    auto* axisK = new QValueAxis;
    axisK->setTitleText(QStringLiteral("Liczba sąsiadów (K)"));
    auto* axisAcc = new QValueAxis;
    axisAcc->setTitleText(QStringLiteral("Dokładność"));
    chart_->addAxis(axisK, Qt::AlignBottom);
    chart_->addAxis(axisAcc, Qt::AlignLeft);

    auto add = [&](QAbstractSeries* series) {
        chart_->addSeries(series);
        series->attachAxis(axisK);
        series->attachAxis(axisAcc);
    };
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
        reached = std::max(reached, int(acc.size()));
        add(curveSeries(QStringLiteral("Fold %1").arg(f), foldColour(f), 2.0, acc));
        if (!acc.empty()) {
            best->append(double(curves.bestK(f)), acc[std::size_t(curves.bestK(f) - 1)]);
            best->setPointConfiguration(best->count() - 1, QXYSeries::PointConfiguration::Color, foldColour(f));
        }
    }
    std::vector<double> mean;
    for (int K = 1; K <= curves.commonK(); ++K)
        mean.push_back(curves.mean(K));
    add(curveSeries(QStringLiteral("Średnia foldów"), Qt::black, 3.0, mean));
    if (!band.empty())
        addRepeatBand(band, add, low, high, reached);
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
    area->setColor(QColor(200, 60, 60, 50));
    area->setBorderColor(QColor(200, 60, 60, 90));
    add(area);
    repeats->setName(QStringLiteral("Średnia powtórzeń"));
    repeats->setPen(QPen(QColor(170, 30, 30), 3.0));
    add(repeats);
}

void AccuracyChart::setAxes(int reachedK, double low, double high)
{
    auto* axisK = qobject_cast<QValueAxis*>(chart_->axes(Qt::Horizontal).value(0));
    auto* axisAcc = qobject_cast<QValueAxis*>(chart_->axes(Qt::Vertical).value(0));
    // Ticks at round values: multiples of a step of 1, 2 or 5 times a power of ten.
    const int lastK = std::max(reachedK, 2);
    axisK->setRange(1.0, double(lastK));
    axisK->setTickType(QValueAxis::TicksDynamic);
    axisK->setTickAnchor(0.0);
    axisK->setTickInterval(std::max(1.0, roundStep(lastK - 1, 10)));
    axisK->setLabelFormat(QStringLiteral("%.0f"));

    if (high < low) { // no accuracy at all
        low = 0.0;
        high = 1.0;
    }
    const double margin = std::max(0.01, (high - low) * 0.05);
    low = std::max(0.0, low - margin);
    high = std::min(1.0, high + margin);
    const double step = roundStep(high - low, 8);
    axisAcc->setRange(std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step);
    axisAcc->setTickType(QValueAxis::TicksDynamic);
    axisAcc->setTickAnchor(0.0);
    axisAcc->setTickInterval(step);
    axisAcc->setLabelFormat(QStringLiteral("%.%1f").arg(decimalsOf(step)));
}

void AccuracyChart::showTitle()
{
    // The chart cuts a title wider than itself: it gets lines that fit within its margins and
    // the text's own (a few pixels each side, with some to spare).
    constexpr int kTextMargins = 24;
    const QMargins m = chart_->margins();
    const int width = int(chart_->size().width()) - m.left() - m.right() - kTextMargins;
    chart_->setTitle(wrappedTitle(title_, chart_->titleFont(), std::max(width, 1)));
}

QString AccuracyChart::tableText() const { return QString::fromStdString(curves_.table(numbers_)); }

QByteArray AccuracyChart::png() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage image = view_->grab().toImage();
    image.setText(QStringLiteral("Title"), title_);
    image.save(&buffer, "PNG");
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
    generator.setTitle(title_);
    QPainter painter(&generator);
    view_->render(&painter);
    painter.end();
    return bytes;
}

void AccuracyChart::save(const QString& filter, const QString& suffix, const QByteArray& bytes)
{
    // Named after the sweep's data file, which the window may have changed since.
    const QString suggested = QFileInfo(source_.dataFile).completeBaseName() + QStringLiteral("-wykres.") + suffix;
    const auto chosen = dialogs_.saveFile(this, filter, suffix, suggested);
    if (!chosen)
        return;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffix;
    if (const auto reason = brevold::writeFileReplacing(QFile::encodeName(path).toStdString(),
                                                        std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        dialogs_.error(this, QStringLiteral("Nie można zapisać pliku %1:\n%2")
                                 .arg(printableName(QDir::toNativeSeparators(path)), QString::fromLocal8Bit(reason->c_str())));
}

void AccuracyChart::savePng() { save(QStringLiteral("Obrazy PNG (*.png)"), QStringLiteral("png"), png()); }

void AccuracyChart::saveSvg() { save(QStringLiteral("Rysunki SVG (*.svg)"), QStringLiteral("svg"), svg()); }

void AccuracyChart::copyTable() { QGuiApplication::clipboard()->setText(tableText()); }
