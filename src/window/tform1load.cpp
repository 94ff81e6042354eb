// The load of a data file, with the one question it may ask: which column of a CSV file is
// the class, when the last one cannot be.
#include "tform1.h"

#include "data/anydatafile.h"
#include "data/csvfile.h"
#include "dialogs.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QSlider>

namespace {

// A CSV file refused in a way that another class column may mend: text in an attribute's
// column, or more classes in the last column than the program takes.
bool classColumnUnclear(const brevold::LoadResult& r, int columns)
{
    if (r.outcome == brevold::LoadResult::Outcome::Limit)
        return r.message == brevold::classLimitText();
    return r.message == brevold::kInvalidNumberText && r.column > 0 && r.column < columns;
}

} // namespace

brevold::LoadResult TForm1::loadData(const std::string& path, std::uint32_t seed)
{
    brevold::ImportOptions options;
    if (classColumnFile_ == eBazaWiedzy->text())
        options.classColumn = classColumn_;
    std::mt19937 deal(seed);
    brevold::LoadResult r = brevold::loadAnyDataFile(*workspace_, path, tbPodzial->value(), deal, options);
    if (r.ok())
        return r;
    if (!options.classColumn.empty()) {
        classColumnFile_.clear(); // the file has changed: the next load asks again
        return r;
    }
    const std::optional<std::string> column = askClassColumn(path, r);
    if (!column)
        return r;
    classColumnFile_ = eBazaWiedzy->text();
    classColumn_ = *column;
    options.classColumn = *column;
    deal.seed(seed);
    r = brevold::loadAnyDataFile(*workspace_, path, tbPodzial->value(), deal, options);
    if (!r.ok())
        classColumnFile_.clear();
    return r;
}

std::optional<std::string> TForm1::askClassColumn(const std::string& path, const brevold::LoadResult& refused)
{
    if (brevold::dataFormatOf(path) != brevold::DataFormat::Csv)
        return std::nullopt;
    std::vector<std::string> names;
    try {
        names = brevold::csvFirstRow(path);
    } catch (const brevold::ImportError&) {
        return std::nullopt; // the refusal says what is wrong with the file
    }
    if (!classColumnUnclear(refused, int(names.size())))
        return std::nullopt;
    QStringList items;
    for (std::size_t i = 0; i < names.size(); ++i)
        items << QStringLiteral("%1: %2").arg(i + 1).arg(QString::fromStdString(names[i]));
    const QString question =
        QStringLiteral("Ostatnia kolumna pliku %1 nie wygląda na klasę. Która kolumna jest klasą?")
            .arg(QFileInfo(eBazaWiedzy->text()).fileName());
    const int suggested = refused.column > 0 ? refused.column - 1 : 0;
    const std::optional<int> chosen = dialogs_.chooseItem(this, question, items, suggested);
    if (!chosen)
        return std::nullopt;
    return std::to_string(*chosen + 1);
}
