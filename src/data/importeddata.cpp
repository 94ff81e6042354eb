/*
 * Turns parsed import data into a loaded workspace, or a failure into a result the caller can
 * show. numberClasses comes first: it gives each object a class number from 1 and lists the class
 * names, which storeImported and capacityOf then read. storeImported copies values and labels into
 * the raw tables, counts the classes and deals the folds. Missing values stay NaN in the tables;
 * FFilling records which attributes have them and how they are to be filled.
 */
#include "importeddata.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace brevold {
namespace {

// Object i's key: the index of its class value among the distinct ones, in order of first
// appearance. `same` decides which class values are one.
std::vector<int> distinctKeys(int objects, const std::function<bool(int, int)>& same, std::vector<int>& firstObject)
{
    // A key of -1 means no match yet. Each object is compared only with the first object of each
    // known class, so `same` must be transitive, and `firstObject` must come in empty. Classes b,
    // a, b give keys 0, 1, 0 and firstObject {0, 1}.
    std::vector<int> key(std::size_t(objects), -1);
    for (int i = 0; i < objects; ++i) {
        for (std::size_t k = 0; k < firstObject.size(); ++k) {
            if (same(firstObject[k], i)) {
                key[std::size_t(i)] = int(k);
                break;
            }
        }
        if (key[std::size_t(i)] < 0) {
            key[std::size_t(i)] = int(firstObject.size());
            firstObject.push_back(i);
        }
    }
    return key;
}

} // namespace

std::string attributeLimitText(int limit) { return "Maksymalna liczba atrybutow wynosi: " + std::to_string(limit); }

std::string objectLimitText(int limit)
{
    return "Maksymalna liczba obiektów w bazie treningowej wynosi: " + std::to_string(limit);
}

std::string classLimitText(int limit) { return "Maksymalna liczba klas wynosi: " + std::to_string(limit); }

void numberClasses(ImportedData& data, const NumberReader& readNumber, int classLimit)
{
    const int n = data.objects();
    const auto& texts = data.classTexts;
    std::vector<std::optional<double>> numbers;
    for (const std::string& t : texts)
        numbers.push_back(readNumber(t));
    // A single text that is not a number makes the whole column text. Spellings of one number,
    // such as 1 and 1.0 where the reader accepts both, are one class in a numeric column but two
    // in a text one.
    const bool allNumbers = std::all_of(numbers.begin(), numbers.end(), [](auto v) { return v.has_value(); });

    std::vector<int> firstObject;
    const std::vector<int> key = distinctKeys(
        n,
        [&](int a, int b) {
            return allNumbers ? *numbers[std::size_t(a)] == *numbers[std::size_t(b)]
                              : texts[std::size_t(a)] == texts[std::size_t(b)];
        },
        firstObject);
    // firstObject is in order of appearance, so its entry at classLimit is the object that brought
    // in the first class too many, and its line is reported. With a limit of 2 and classes a, b,
    // a, c that is the line of c. Labels and names are still untouched here.
    if (firstObject.size() > std::size_t(classLimit)) {
        throw ImportError(classLimitText(classLimit), data.lines[std::size_t(firstObject[std::size_t(classLimit)])], 0,
                          {}, ImportError::Kind::Limit);
    }

    // order[c]: the key of class c + 1. Sorted as numpy's unique sorts the column: numbers by
    // value, text by its bytes, which for UTF-8 is the order of code points.
    std::vector<int> order(firstObject.size());
    std::iota(order.begin(), order.end(), 0);
    const auto firstText = [&](int k) -> const std::string& { return texts[std::size_t(firstObject[std::size_t(k)])]; };
    if (allNumbers) {
        const auto value = [&](int k) { return *numbers[std::size_t(firstObject[std::size_t(k)])]; };
        std::sort(order.begin(), order.end(), [&](int a, int b) { return value(a) < value(b); });
    } else {
        std::sort(order.begin(), order.end(), [&](int a, int b) { return firstText(a) < firstText(b); });
    }

    // Inverts `order`, from class to key, into key to class. Texts 10, 9, 10 have keys 0, 1, 0;
    // sorted by value `order` is {1, 0}, so the labels become 2, 1, 2 and the names 9, 10. A class
    // is named by the spelling of its first object.
    std::vector<std::int32_t> classOfKey(order.size());
    data.names.classes.clear();
    for (std::size_t c = 0; c < order.size(); ++c) {
        classOfKey[std::size_t(order[c])] = std::int32_t(c + 1);
        data.names.classes.push_back(firstText(order[c]));
    }
    data.labels.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        data.labels[std::size_t(i)] = classOfKey[std::size_t(key[std::size_t(i)])];
}

namespace {

// The groups of attributes of `data` that hold a missing value.
Filling fillingOf(const ImportedData& data)
{
    Filling filling;
    filling.imputation = data.missing == MissingValues::Median ? Imputation::Median : Imputation::Mean;
    std::vector<bool> missing(std::size_t(data.attrs), false);
    // Values lie object after object, so the index modulo attrs is the attribute, from 0: with
    // four attributes, index 5 is the second attribute of the second object.
    for (std::size_t i = 0; i < data.values.size(); ++i)
        missing[i % std::size_t(data.attrs)] = missing[i % std::size_t(data.attrs)] || std::isnan(data.values[i]);
    std::vector<bool> grouped(missing.size(), false);
    for (const std::vector<int>& g : data.names.groups) {
        for (const int a : g)
            grouped[std::size_t(a - 1)] = true;
        // The first attribute answers for its group, so a group's attributes are expected to be
        // missing together. Members are marked as grouped even when nothing is missing, which
        // keeps them out of the single attributes below.
        if (missing[std::size_t(g.front() - 1)])
            filling.groups.push_back({g, true});
    }
    for (int a = 1; a <= data.attrs; ++a) {
        const std::size_t i = std::size_t(a - 1);
        // `nominal` may be shorter than the attribute count; attributes past its end count as not
        // nominal.
        if (missing[i] && !grouped[i])
            filling.groups.push_back({{a}, i < data.nominal.size() && data.nominal[i]});
    }
    return filling;
}

} // namespace

LoadResult storeImported(Workspace& ws, const ImportedData& data, int folds, std::mt19937& rng)
{
    // An import without objects returns before the workspace is changed. Sizes are not checked
    // against the tables here, so the data must already fit them.
    const int n = data.objects();
    if (n == 0)
        return importFailure(ImportError(kNoObjectsText));
    ws.FFilling = fillingOf(data);
    ws.FAttrCount = data.attrs;
    for (int o = 1; o <= n; ++o) {
        for (int a = 1; a <= data.attrs; ++a)
            ws.FRawData(o, a) = data.values[std::size_t(o - 1) * std::size_t(data.attrs) + std::size_t(a - 1)];
        ws.FRawLabels[o] = data.labels[std::size_t(o - 1)];
    }
    countClasses(ws, n);

    LoadResult r;
    r.outcome = LoadResult::Outcome::Loaded;
    // Needs the raw tables and FAttrCount set above, since the deal copies rows from them. A
    // std::length_error from applySplit passes through to the caller, with the raw data already
    // replaced.
    r.split = splitFolds(ws, n, folds, rng);
    r.stats = {n, ws.FAttrCount, ws.FClassCount, ws.FLargestClass, ws.FSmallestClass};
    r.names = data.names;
    r.dropped = data.dropped;
    return r;
}

Capacity capacityOf(const ImportedData& data, int folds)
{
    // The class count is the number of class names, so it is right only after numberClasses has
    // run.
    return capacityFor(data.objects(), data.attrs, int(data.names.classes.size()), folds);
}

LoadResult importFailure(const ImportError& e)
{
    LoadResult r;
    // Every kind other than Limit becomes Error. The split, stats and names of the result keep
    // their defaults.
    r.outcome = e.kind == ImportError::Kind::Limit ? LoadResult::Outcome::Limit : LoadResult::Outcome::Error;
    r.message = e.what();
    r.language = e.language;
    r.line = e.line;
    r.column = e.column;
    r.token = e.token;
    r.textField = e.textField;
    r.textColumn = e.textColumn;
    return r;
}

} // namespace brevold
