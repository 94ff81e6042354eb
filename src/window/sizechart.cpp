/*
 * Draws accuracy against subset size as a Qt chart and offers it as an image or a tab-separated
 * table. setSizes() is the one way in: it stores its arguments in the members and rebuilds axes
 * and series from them, and clear() is the same call with no sizes. The table and both exports
 * read those members later, on demand, so they match the last setSizes() call. The image and file
 * dialog work is left to the shared chart export helpers.
 */
#include "sizechart.h"

#include "chartexport.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

SizeChart::SizeChart(Dialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("sizeChart"));
    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignRight); // the plot keeps the height of a short pane
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->setLocalizeNumbers(true);
    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_, 1);
    layout->addLayout(chartButtons(this, [this] { savePng(); }, [this] { saveSvg(); }, [this] { copyTable(); }));
    // Last, because setSizes() behind it draws into chart_.
    clear();
}

// Passes numbers_ back to itself, so the number format last set outlives the clearing.
void SizeChart::clear()
{
    setSizes({}, std::nullopt, std::nullopt, QStringLiteral("Dokładność a liczba atrybutów"), QString(), numbers_);
}

namespace {

// A series of a single point, so that the marked subset gets its own shape and its own legend
// entry. The caller must add it to a chart, which then owns it.
QScatterSeries* marker(const QString& name, const QColor& colour, QScatterSeries::MarkerShape shape, double size,
                       const SizeBest& at)
{
    auto* m = new QScatterSeries;
    m->setName(name);
    m->setMarkerShape(shape);
    m->setMarkerSize(size);
    m->setColor(colour);
    m->setBorderColor(colour.darker(140));
    m->append(at.size, at.acc);
    return m;
}

} // namespace

void SizeChart::setSizes(std::vector<SizeBest> sizes, std::optional<int> best, std::optional<int> pick,
                         const QString& title, const QString& baseName, const brevold::NumberFormat& numbers)
{
    sizes_ = std::move(sizes);
    best_ = best;
    pick_ = pick;
    title_ = title;
    baseName_ = baseName;
    numbers_ = numbers;
    clearChart(*chart_);
    // Chart titles are read as HTML, so a "<" in the title is escaped here; title_ keeps the plain
    // text for the exports.
    chart_->setTitle(title.toHtmlEscaped());
    chart_->setLocale(numberLocale(numbers));
    auto* axisSize = new QValueAxis;
    axisSize->setTitleText(QStringLiteral("Liczba atrybutów"));
    auto* axisAcc = new QValueAxis;
    axisAcc->setTitleText(QStringLiteral("Dokładność"));
    // Short labels: never elided, however low the pane.
    axisSize->setTruncateLabels(false);
    axisAcc->setTruncateLabels(false);
    chart_->addAxis(axisSize, Qt::AlignBottom);
    chart_->addAxis(axisAcc, Qt::AlignLeft);
    // The order matters: a series can be attached only to axes its chart already holds, and only
    // once it is in that chart itself.
    const auto add = [&](QAbstractSeries* series) {
        chart_->addSeries(series);
        series->attachAxis(axisSize);
        series->attachAxis(axisAcc);
    };

    // Starts inverted so that the first value replaces both bounds. With no sizes, 1 and 0 reach
    // setAccuracyAxis() as they are.
    double low = 1.0, high = 0.0;
    const bool band = std::any_of(sizes_.begin(), sizes_.end(), [](const SizeBest& s) { return s.sd.has_value(); });
    if (band) {
        // An area series does not own its bounds: they are its children, deleted with it.
        auto* area = new QAreaSeries;
        auto* upper = new QLineSeries(area);
        auto* lower = new QLineSeries(area);
        for (const SizeBest& s : sizes_) {
            // A size without a deviation pinches the band to the line. The drawn band is held
            // within 0 to 1 but the bounds are not: acc 0.98 with sd 0.05 draws 0.93 to 1.0, while
            // high becomes 1.03.
            const double sd = s.sd.value_or(0.0);
            upper->append(s.size, std::min(1.0, s.acc + sd));
            lower->append(s.size, std::max(0.0, s.acc - sd));
            low = std::min(low, s.acc - sd);
            high = std::max(high, s.acc + sd);
        }
        area->setUpperSeries(upper);
        area->setLowerSeries(lower);
        area->setName(QStringLiteral("± odchylenie standardowe"));
        area->setColor(QColor(0, 114, 178, 45));
        area->setBorderColor(QColor(0, 114, 178, 90));
        add(area);
    }
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("Najlepszy danej liczby atrybutów"));
    line->setPen(QPen(QColor(0x0072B2), 2.5));
    line->setPointsVisible(true);
    for (const SizeBest& s : sizes_) {
        line->append(s.size, s.acc);
        low = std::min(low, s.acc);
        high = std::max(high, s.acc);
    }
    add(line);
    // Null for an empty optional, which equals no size, and for a size not in the list; no marker
    // is drawn then. The pointer leads into sizes_, so it must not be kept past this call.
    const auto find = [this](std::optional<int> size) {
        const auto it = std::find_if(sizes_.begin(), sizes_.end(), [size](const SizeBest& s) { return s.size == size; });
        return it == sizes_.end() ? nullptr : &*it;
    };
    if (const SizeBest* p = find(pick))
        add(marker(QStringLiteral("Podzbiór oszczędny"), QColor(0x009E73),
                   QScatterSeries::MarkerShapeRectangle, 13.0, *p));
    // Added after the pick and smaller than it (11 against 13), so both can be seen when they mark
    // the same size.
    if (const SizeBest* b = find(best))
        add(marker(QStringLiteral("Najlepszy"), QColor(0xD55E00), QScatterSeries::MarkerShapeCircle, 11.0, *b));

    // Relies on the ascending order of sizes. At least two whole sizes are spanned, so a lone size
    // 5 gives the range 4.5 to 6.5, and no sizes at all give -0.5 to 1.5.
    const int first = sizes_.empty() ? 0 : sizes_.front().size;
    const int last = sizes_.empty() ? 1 : std::max(sizes_.back().size, first + 1);
    axisSize->setRange(first - 0.5, last + 0.5);
    // Ticks are counted from 0 and not from the half-size left edge, and the step is at least 1: a
    // fractional one would repeat labels, which are printed without decimals.
    axisSize->setTickType(QValueAxis::TicksDynamic);
    axisSize->setTickAnchor(0.0);
    axisSize->setTickInterval(std::max(1.0, roundStep(last - first, 12)));
    axisSize->setLabelFormat(QStringLiteral("%.0f"));
    setAccuracyAxis(*axisAcc, low, high);
}

QString SizeChart::tableText() const
{
    QString t = QStringLiteral("Liczba atrybutów\tDokładność\tOdch. std.\tK\tAtrybuty\n");
    // A missing deviation leaves its cell empty, so the later columns stay in place.
    for (const SizeBest& s : sizes_)
        t += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                 .arg(s.size)
                 .arg(QString::fromStdString(numbers_.exact(s.acc)),
                      s.sd ? QString::fromStdString(numbers_.exact(*s.sd)) : QString())
                 .arg(s.K)
                 .arg(QString::fromStdString(s.mask));
    return t;
}

QByteArray SizeChart::png() const { return chartPng(*view_, title_); }

QByteArray SizeChart::svg() const { return chartSvg(*view_, title_); }

void SizeChart::savePng() { saveChartPng(dialogs_, this, *view_, title_, baseName_ + QStringLiteral("-rozmiary")); }

void SizeChart::saveSvg() { saveChartSvg(dialogs_, this, *view_, title_, baseName_ + QStringLiteral("-rozmiary")); }

void SizeChart::copyTable() { QGuiApplication::clipboard()->setText(tableText()); }
