/*
 * Turns a finished batch run into one BatchResults and writes that as a one-line JSON document or
 * a CSV table. ResultsObserver stands between the run and another observer: it records accuracies,
 * confusion matrices and clock readings as events arrive, and passes the events on. After the run,
 * collectResults joins those records with the prepared data, the options and the list of fold
 * results. It sets neither the search nor the nested part, which the writers treat as optional.
 * resultsJson and resultsCsv then only read the collected values, so the writers can be called in
 * either order.
 */
#include "batchresults.h"

#include "batchcommon.h"
#include "crossval/repeatstats.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace brevold {
namespace {

using json = nlohmann::ordered_json;

// The word of a path step's action in the JSON document and the CSV table.
std::string_view pathActionWord(PathStep::Action a)
{
    // There is no default case, so a compiler can warn when an enumerator has no word here. A
    // value outside the enum gives an empty word.
    switch (a) {
    case PathStep::Action::Start:
        return "start";
    case PathStep::Action::Add:
        return "add";
    case PathStep::Action::Remove:
        return "remove";
    }
    return {};
}

// Both indices of at() count from 1 while JSON arrays count from 0, so m.at(1, 2) is found at
// [0][1].
json matrixJson(const ConfusionMatrix& m)
{
    json rows = json::array();
    for (int a = 1; a <= m.classes(); ++a) {
        json row = json::array();
        for (int p = 1; p <= m.classes(); ++p)
            row.push_back(m.at(a, p));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Shared by the single classes and the two averages, so that a reader of the document finds the
// same five keys in each.
json measuresJson(const ClassMeasures& c)
{
    return {{"precision", c.precision},
            {"recall", c.recall},
            {"specificity", c.specificity},
            {"f1", c.f1},
            {"support", c.support}};
}

// The summed matrix and its measures, into `run`.
void addConfusionJson(json& run, const ConfusionMatrix& sum)
{
    const ConfusionMeasures m = confusionMeasures(sum);
    run["confusion"] = matrixJson(sum);
    json classes = json::array();
    for (const ClassMeasures& c : m.classes)
        classes.push_back(measuresJson(c));
    run["classMeasures"] = std::move(classes);
    run["macroAverage"] = measuresJson(m.macro);
    run["weightedAverage"] = measuresJson(m.weighted);
    run["balancedAccuracy"] = m.balancedAccuracy;
    run["kappa"] = m.kappa;
}

// Optional keys are left out rather than written as null: a run with the default handling of
// missing values and no groups has neither droppedObjects nor attributeNames and groups.
json dataJson(const BatchResults& r)
{
    json mapping = json::array();
    for (int c = 1; c <= r.stats.classes; ++c) {
        const std::size_t i = std::size_t(c - 1);
        // A class without a name is labelled with its number: with 3 classes and the names "a" and
        // "b", class 3 gets the label "3".
        mapping.push_back({{"class", c}, {"label", i < r.classNames.size() ? r.classNames[i] : std::to_string(c)}});
    }
    json data = {{"file", r.dataFile},
                 {"objects", r.stats.objects},
                 {"attributes", r.stats.attrs},
                 {"classes", r.stats.classes},
                 {"largestClass", r.stats.largest},
                 {"smallestClass", r.stats.smallest},
                 {"classMapping", std::move(mapping)}};
    // r.missing holds the option's word, and is empty for the default, so the comparison goes by
    // the word in the table row and not by the enum.
    if (r.missing == missingValuesRow(MissingValues::Drop).word)
        data["droppedObjects"] = r.dropped;
    if (!r.groups.empty()) {
        data["attributeNames"] = r.attributeNames;
        data["groups"] = r.groups;
    }
    return data;
}

// The seed and the file are always present as keys, null where the split had none. foldSize is the
// workspace's one size; single folds may differ from it, as the objects lists show.
json splitJson(const BatchResults& r)
{
    json j = {{"folds", r.split.size()}, {"foldSize", r.foldSize}, {"objects", r.split}};
    j["seed"] = r.seed ? json(*r.seed) : json(nullptr);
    j["file"] = r.splitFile.empty() ? json(nullptr) : json(r.splitFile);
    return j;
}

// Also called once per repeat by repeatsJson, so a key added here appears in the top-level run and
// in each entry of the repeats.
json runJson(const BatchResults& r)
{
    json folds = json::array();
    for (std::size_t i = 0; i < r.folds.size(); ++i) {
        const FoldRecord& f = r.folds[i];
        json accuracies = json::array();
        for (const auto& [K, acc] : f.accuracies)
            accuracies.push_back({{"K", K}, {"accuracy", acc}});
        // These common counts hold for each fold unless foldQueries lists the folds' own sizes,
        // which happens only for k-fold with unequal folds.
        int references = r.referenceObjects, queries = r.queryObjects;
        if (i < r.foldQueries.size()) {
            queries = r.foldQueries[i];
            // Starting from minus the fold's own size makes the sum that of the other folds. With
            // sizes 4, 3 and 3, fold 1 has 4 queries and -4 + 10 = 6 references.
            references = -queries;
            for (int q : r.foldQueries)
                references += q;
        }
        json fold = {{"fold", i + 1},
                     {"referenceObjects", references},
                     {"queryObjects", queries},
                     {"accuracies", std::move(accuracies)},
                     {"best", {{"K", f.best.K}, {"accuracy", f.best.ACC}}}};
        if (f.confusion)
            fold["confusion"] = matrixJson(*f.confusion);
        folds.push_back(std::move(fold));
    }
    json run = {{"kind", r.sweep ? "sweep" : "fixedK"}, {"distance", r.measure}, {"mask", r.mask}};
    // Set only when a setting differs from the defaults, so a default run's document has none of
    // these four keys.
    if (r.evaluation) {
        run["scale"] = r.evaluation->scale;
        run["rule"] = r.evaluation->rule;
        run["protocol"] = r.evaluation->protocol;
        run["stratified"] = r.evaluation->stratified;
    }
    if (!r.missing.empty())
        run["missing"] = r.missing;
    if (!r.nominal.empty())
        run["nominal"] = r.nominal;
    // Present whenever the option was given, even as 1, since collectResults goes by the command
    // line and not by the value.
    if (r.repeat)
        run["repeat"] = *r.repeat;
    // A sweep has no single K for the run; the K of each accuracy is in the fold entries.
    run["K"] = r.sweep ? json(nullptr) : json(r.K);
    run["folds"] = std::move(folds);
    // summary.best counts folds from 1. at() throws where there is no such record, so a run must
    // have at least one fold before it can be written.
    const TFold& best = r.folds.at(std::size_t(r.summary.best - 1)).best;
    run["summary"] = {{"bestFold", r.summary.best},
                      {"bestK", best.K},
                      {"bestAccuracy", best.ACC},
                      {"meanAccuracy", r.summary.mean}};
    // The measures come from the sum of the folds' matrices, not from an average of measures per
    // fold. Without a recorded matrix the keys are left out.
    if (const std::vector<ConfusionMatrix> matrices = confusionMatrices(r.folds); !matrices.empty())
        addConfusionJson(run, confusionSum(matrices));
    run["seconds"] = r.seconds;
    return run;
}

// A ranked mask as search.best holds one, with its size and its attributes' names.
json rankedJson(const RankedMask& m, const std::vector<std::string>& names)
{
    return {{"accuracy", m.acc},
            {"K", m.K},
            {"mask", m.mask},
            {"size", maskSize(m.mask)},
            {"attributes", maskAttributes(m.mask, names)}};
}

// K and accuracy are parallel lists with one entry per fold. The loop goes by the length of K, so
// accuracy must be at least as long.
json foldCheckJson(const std::string& mask, const FoldCheck& check)
{
    json folds = json::array();
    for (std::size_t f = 0; f < check.K.size(); ++f)
        folds.push_back({{"fold", f + 1}, {"K", check.K[f]}, {"accuracy", check.accuracy[f]}});
    return {{"mask", mask}, {"folds", std::move(folds)}, {"meanAccuracy", check.mean}};
}

// The ranked search's keys of the search object.
void addTopJson(json& j, const TopResults& t)
{
    j["subsets"] = t.subsets;
    json top = json::array();
    for (const RankedMask& m : t.top)
        top.push_back(rankedJson(m, t.names));
    j["top"] = std::move(top);
    json ranking = json::array();
    // Attribute numbers count from 1 and names from 0, so attribute 3 takes names[2]. The index is
    // not checked: names must cover each attribute in the ranking.
    for (const AttributeCount& c : t.ranking)
        ranking.push_back({{"attribute", c.attribute}, {"name", t.names[std::size_t(c.attribute - 1)]}, {"count", c.count}});
    j["attributeRanking"] = std::move(ranking);
    j["standardError"] = t.standardError;
    j["parsimonious"] = t.parsimonious ? rankedJson(*t.parsimonious, t.names) : json(nullptr);
    // bestFolds belongs to the first ranked mask, so it is written only when the ranking has one;
    // front() on an empty list would be undefined.
    json other = {{"best", t.top.empty() ? json(nullptr) : foldCheckJson(t.top.front().mask, t.bestFolds)}};
    // Both the mask and its fold check are needed here. A parsimonious mask without a check still
    // appears above under its own key, with null here.
    other["parsimonious"] = t.parsimonious && t.parsimoniousFolds
                                ? foldCheckJson(t.parsimonious->mask, *t.parsimoniousFolds)
                                : json(nullptr);
    j["otherFolds"] = std::move(other);
}

json pathJson(const std::vector<PathStep>& path)
{
    json steps = json::array();
    for (const PathStep& s : path) {
        json step = {{"action", std::string(pathActionWord(s.action))}};
        // Attribute numbers start at 1, so 0 or less means that the step names no single
        // attribute, and the key stays with null.
        step["attribute"] = s.attribute > 0 ? json(s.attribute) : json(nullptr);
        if (!s.group.empty())
            step["group"] = s.group;
        step["size"] = maskSize(s.mask);
        step["mask"] = s.mask;
        step["accuracy"] = s.score.acc;
        step["K"] = s.score.K;
        if (s.score.sd)
            step["sd"] = *s.score.sd;
        steps.push_back(std::move(step));
    }
    return steps;
}

// K is the run's own K and is written only for a search at that K. With every K tried it is null,
// and the K found stands in the best entry.
json searchJson(const BatchResults::Search& s, int K)
{
    json j = {{"kind", s.everyK ? "everyK" : "fixedK"}};
    // A sequential search walks no slots.
    if (s.strategy.empty()) {
        j["slots"] = s.slots;
    } else {
        j["strategy"] = s.strategy;
        j["path"] = pathJson(s.path);
    }
    j["K"] = s.everyK ? json(nullptr) : json(K);
    j["best"] = {{"accuracy", s.best.accuracy}, {"K", s.best.K}, {"mask", s.best.mask}};
    if (s.top)
        addTopJson(j, *s.top);
    j["seconds"] = s.best.seconds;
    return j;
}

json choiceJson(const NestedChoice& c)
{
    return {{"mask", c.mask}, {"K", c.K}, {"innerAccuracy", c.inner}, {"outerAccuracy", c.outer}};
}

json nestedJson(const NestedResults& n)
{
    json outer = json::array();
    for (std::size_t f = 0; f < n.folds.size(); ++f) {
        json fold = {{"fold", f + 1}};
        // update() merges the best choice's keys into the fold object itself, while the
        // parsimonious choice becomes an object of its own. Equal key names therefore do not
        // clash.
        fold.update(choiceJson(n.folds[f].best));
        fold["parsimonious"] = n.folds[f].parsimonious ? choiceJson(*n.folds[f].parsimonious) : json(nullptr);
        outer.push_back(std::move(fold));
    }
    // The position in n.selected is the attribute's number less 1, and attributes with a count of
    // 0 are listed too.
    json selected = json::array();
    for (std::size_t a = 0; a < n.selected.size(); ++a)
        selected.push_back({{"attribute", a + 1}, {"count", n.selected[a]}});
    return {{"split", {{"folds", n.split.size()}, {"objects", n.split}}},
            {"outer", std::move(outer)},
            {"meanOuter", n.meanOuter},
            {"sdOuter", n.sdOuter},
            {"meanInner", n.meanInner},
            {"selected", std::move(selected)}};
}

json curveJson(const MeanCurve& curve)
{
    json points = json::array();
    for (const auto& [K, acc] : curve)
        points.push_back({{"K", K}, {"accuracy", acc}});
    return points;
}

// Each repeat's split and run as a single run's document holds them, then their spread.
json repeatsJson(const std::vector<BatchResults>& repeats)
{
    json runs = json::array();
    // One mean per repeat goes into means, but curves grows only for sweeps, so it stays empty
    // when the repeats ran at a fixed K.
    std::vector<double> means;
    std::vector<MeanCurve> curves;
    for (std::size_t i = 0; i < repeats.size(); ++i) {
        const BatchResults& r = repeats[i];
        json entry = {{"repeat", i + 1}, {"seed", r.seed ? json(*r.seed) : json(nullptr)}};
        entry["split"] = splitJson(r);
        entry["run"] = runJson(r);
        entry["meanAccuracy"] = r.summary.mean;
        if (r.sweep) {
            curves.push_back(foldMeanCurve(r.folds));
            entry["meanCurve"] = curveJson(curves.back());
            entry["bestK"] = curveBest(curves.back()).first;
        }
        runs.push_back(std::move(entry));
        means.push_back(r.summary.mean);
    }
    // The spread is taken over the repeats' mean accuracies, one value per repeat, and not over
    // the single folds.
    const RepeatSpread s = repeatSpread(means);
    json j = {{"count", repeats.size()},
              {"deviation", "sample"},
              {"meanAccuracy", s.mean},
              {"standardDeviation", s.deviation},
              {"t", s.t},
              {"interval95", {{"low", s.low}, {"high", s.high}}}};
    if (!curves.empty()) {
        json points = json::array();
        // The averaged curve is kept beside its JSON form so that curveBest can pick a K from it.
        // That K is the best of the mean over the repeats and may differ from the bestK of a
        // single repeat.
        MeanCurve mean;
        for (const auto& [K, spread] : curveSpread(curves)) {
            points.push_back({{"K", K}, {"accuracy", spread.mean}, {"standardDeviation", spread.deviation}});
            mean.emplace_back(K, spread.mean);
        }
        j["meanCurve"] = std::move(points);
        j["bestK"] = curveBest(mean).first;
    }
    j["runs"] = std::move(runs);
    return j;
}

// The shortest text that reads back as the same double.
std::string exactNumber(double v)
{
    // The shortest form of a double takes at most 24 characters, so 64 always suffice and the
    // error code needs no check. to_chars writes no terminating zero, hence the string is built
    // from the end pointer.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// The settings' names in the document, and the counts of each fold entry the protocol makes.
BatchResults::Evaluation evaluationNames(const BatchOptions& o, int objects, BatchResults& r)
{
    // Besides returning the names, this changes the counts in r, which must already hold the
    // split, the fold size and the counts for the reference-fold protocol. That protocol therefore
    // has nothing to do here.
    switch (o.protocol) {
    case Protocol::ReferenceFold:
        break;
    case Protocol::KFold:
        // K-fold swaps the roles of the default: with 5 folds of 20 objects, each fold's 20 are
        // the queries and the other 80 the references.
        r.referenceObjects = (int(r.split.size()) - 1) * r.foldSize;
        r.queryObjects = r.foldSize;
        // The first fold of another size makes the list of all sizes, and the loop ends there,
        // since going on would append the list again. With equal folds foldQueries stays empty and
        // the common counts serve.
        for (const std::vector<int>& fold : r.split) {
            if (int(fold.size()) != r.foldSize) {
                for (const std::vector<int>& f : r.split)
                    r.foldQueries.push_back(int(f.size()));
                break;
            }
        }
        break;
    case Protocol::LeaveOneOut:
        // Each object is a query once, against all the others: 270 objects give 269 references and
        // 270 queries in the single fold record.
        r.referenceObjects = objects - 1;
        r.queryObjects = objects;
        break;
    }
    return {std::string(scalingRow(o.scale).word), std::string(ruleRow(o.rule).word),
            std::string(protocolRow(o.protocol).word), o.stratify};
}

} // namespace

// Leave-one-out is recorded as one fold whatever settings.folds says. The records are made up
// front, so an event with a fold number outside 1 to their count throws from at().
ResultsObserver::ResultsObserver(RunObserver& inner, const RunSettings& settings, bool confusion)
    : inner_(inner), settings_(settings), confusion_(confusion),
      folds_(std::size_t(settings.evaluation.protocol == Protocol::LeaveOneOut ? 1 : settings.folds))
{
}

double ResultsObserver::now()
{
    // The run reads the clock at its start and for each duration line.
    last_ = inner_.now();
    // A flag marks the first reading, so that a clock that starts at 0 is handled like any other.
    // Later calls move only last_.
    if (!timed_) {
        first_ = last_;
        timed_ = true;
    }
    return last_;
}

// Accuracies pile up over repeated calls for the same fold, while a later matrix replaces the
// earlier one. The matrix has to be made here, where the workspace is at hand; the record keeps no
// link to it.
void ResultsObserver::foldEvaluated(const Workspace& ws, int f, int K, double acc)
{
    FoldRecord& fold = folds_.at(std::size_t(f - 1));
    fold.accuracies.emplace_back(K, acc);
    if (confusion_)
        fold.confusion = confusionOfStep(ws, settings_.evaluation, K, settings_.mask);
    inner_.foldEvaluated(ws, f, K, acc);
}

// No workspace comes with this event, so it adds an accuracy but never a matrix.
void ResultsObserver::accuracyOfK(int f, int K, double acc)
{
    folds_.at(std::size_t(f - 1)).accuracies.emplace_back(K, acc);
    inner_.accuracyOfK(f, K, acc);
}

// Fills in the best entries on a copy, leaving the observer's own records as they were. The loop
// stops at the shorter of the two lists, and a record beyond the results keeps its default best.
std::vector<FoldRecord> ResultsObserver::folds(const FoldResultList& results) const
{
    std::vector<FoldRecord> out = folds_;
    for (std::size_t i = 0; i < out.size() && int(i) < results.count(); ++i)
        out[i].best = results.entry(int(i) + 1);
    return out;
}

// Call it after the run, when the observer and the list are complete.
BatchResults collectResults(const Prepared& p, const BatchOptions& o, const RunSettings& settings, int K,
                            const ResultsObserver& observer, const FoldResultList& list)
{
    BatchResults r;
    r.version = BREVOLD_VERSION;
    r.dataFile = o.dataFile;
    r.stats = p.stats;
    r.classNames = p.names.classes;
    r.split = p.split;
    r.seed = p.seed;
    r.splitFile = o.splitFile;
    r.foldSize = p.ws->FFoldSize;
    // The counts for the reference-fold protocol: one fold is the reference and the rest are
    // queries, so 2 folds of 135 give 135 and 135. They must be set before evaluationNames, which
    // overwrites them for the other protocols.
    r.referenceObjects = r.foldSize;
    r.queryObjects = (int(r.split.size()) - 1) * r.foldSize;
    if (o.evaluationChanged())
        r.evaluation = evaluationNames(o, p.stats.objects, r);
    if (o.missing != MissingValues::Refuse)
        r.missing = std::string(missingValuesRow(o.missing).word);
    if (o.nominal)
        r.nominal = std::string(nominalValuesRow(*o.nominal).word);
    r.dropped = p.dropped;
    // The names are copied only along with groups, the one case in which dataJson writes them.
    if (!p.names.groups.empty()) {
        r.attributeNames = p.names.attributes;
        r.groups = p.names.groups;
    }
    r.measure = std::string(measureRow(o.measure).word);
    r.mask = settings.mask;
    r.sweep = o.sweep;
    r.K = K;
    if (o.isGiven("--repeat"))
        r.repeat = o.repeat;
    r.folds = observer.folds(list);
    // The summary covers as many entries as there are fold records, which is 1 for leave-one-out,
    // so r.folds has to be filled first.
    r.summary = list.summary(int(r.folds.size()));
    r.seconds = observer.seconds();
    return r;
}

// Folds without a matrix are skipped, so a position in the result need not match the fold number.
std::vector<ConfusionMatrix> confusionMatrices(const std::vector<FoldRecord>& folds)
{
    std::vector<ConfusionMatrix> out;
    for (const FoldRecord& f : folds)
        if (f.confusion)
            out.push_back(*f.confusion);
    return out;
}

// Averages by position and takes K from the first fold, so each fold must hold the same K values
// in the same order. Accuracies 0.5 and 1.0 at one position give 0.75. at() throws when there are
// no folds or a later one has fewer entries.
std::vector<std::pair<int, double>> foldMeanCurve(const std::vector<FoldRecord>& folds)
{
    std::vector<std::pair<int, double>> curve;
    for (std::size_t i = 0; i < folds.at(0).accuracies.size(); ++i) {
        double sum = 0.0;
        for (const FoldRecord& f : folds)
            sum += f.accuracies.at(i).second;
        curve.emplace_back(folds[0].accuracies[i].first, sum / double(folds.size()));
    }
    return curve;
}

// The JSON type keeps the order of insertion, so the order of these assignments is the order of
// the keys. search is always present, null if none was made, while nested and repeats appear only
// when there is something to tell.
std::string resultsJson(const BatchResults& r, const std::vector<BatchResults>& repeats)
{
    json doc = {{"program", "brevold-batch"}, {"version", r.version}};
    doc["data"] = dataJson(r);
    doc["split"] = splitJson(r);
    doc["run"] = runJson(r);
    doc["search"] = r.search ? searchJson(*r.search, r.K) : json(nullptr);
    if (r.nested)
        doc["nested"] = nestedJson(*r.nested);
    if (repeats.size() > 1)
        doc["repeats"] = repeatsJson(repeats);
    // A file name that is not UTF-8 gets replacement characters rather than failing the run.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// A name as the attributes field joins it: its semicolons and backslashes after a backslash,
// so that the field splits back into the names.
std::string joinableName(const std::string& name)
{
    std::string out;
    for (const char c : name) {
        // The backslash is escaped as well, or a name ending in one would swallow the separator
        // after it. The name a;b\c becomes a\;b\\c.
        if (c == ';' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A CSV field in double quotes, its quotes doubled.
std::string quotedField(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The ranked subsets, a row each; the attributes' names separated by semicolons.
std::string rankedCsv(const TopResults& t)
{
    std::string out = csvHeader(CsvTable::Ranked);
    for (std::size_t i = 0; i < t.top.size(); ++i) {
        const RankedMask& m = t.top[i];
        std::string names;
        // Two layers of escaping: the names are joined with backslashes first, then the whole
        // field is quoted for CSV. The names a;b and c give "a\;b;c" in one field.
        for (const std::string& name : maskAttributes(m.mask, t.names))
            names += (names.empty() ? "" : ";") + joinableName(name);
        out += std::to_string(i + 1) + "," + exactNumber(m.acc) + "," + std::to_string(m.K) + "," +
               std::to_string(maskSize(m.mask)) + "," + m.mask + "," + quotedField(names) + "\n";
    }
    return out;
}

// A sequential path, a row per subset; the sd field empty for a score of one step.
std::string pathCsv(const std::vector<PathStep>& path)
{
    std::string out = csvHeader(CsvTable::Path);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const PathStep& s = path[i];
        // Attribute, group and sd may be empty, but their commas are always written, so each row
        // keeps the nine columns of the header.
        out += std::to_string(pathStepNumber(path, i)) + "," + std::string(pathActionWord(s.action)) + "," +
               (s.attribute > 0 ? std::to_string(s.attribute) : "") + "," + (s.group.empty() ? "" : quotedField(s.group)) +
               "," + std::to_string(maskSize(s.mask)) + "," + exactNumber(s.score.acc) + "," + std::to_string(s.score.K) +
               "," + (s.score.sd ? exactNumber(*s.score.sd) : "") + "," + s.mask + "\n";
    }
    return out;
}

} // namespace

// The row writers build their fields by hand in the order given here, so a column added or moved
// must be changed in both places. Each header ends with its own line break.
std::string csvHeader(CsvTable table)
{
    switch (table) {
    case CsvTable::Folds:
        return "fold,K,accuracy\n";
    case CsvTable::Repeats:
        return "repeat,fold,K,accuracy\n";
    case CsvTable::Ranked:
        return "rank,accuracy,K,size,mask,attributes\n";
    case CsvTable::Path:
        return "step,action,attribute,group,size,accuracy,K,sd,mask\n";
    case CsvTable::Sizes:
        return "size,accuracy,sd,K,mask\n";
    }
    return {};
}

std::string sizesCsv(const BatchResults& r)
{
    std::string out = csvHeader(CsvTable::Sizes);
    if (!r.search || !r.search->top)
        return out;
    const TopResults& t = *r.search->top;
    // perSize is indexed by the size itself, not by size less 1. An entry with K 0 holds no subset
    // and gets no row: with K values 0, 5, 0 and 7 the table has rows for sizes 1 and 3.
    for (std::size_t size = 0; size < t.perSize.size(); ++size) {
        const RankedMask& m = t.perSize[size];
        if (m.K == 0)
            continue;
        // The deviations may be fewer than the sizes; a size beyond them gets an empty sd field.
        const std::optional<double> sd = size < t.perSizeSd.size() ? t.perSizeSd[size] : std::nullopt;
        out += std::to_string(size) + "," + exactNumber(m.acc) + "," + (sd ? exactNumber(*sd) : "") + "," +
               std::to_string(m.K) + "," + m.mask + "\n";
    }
    return out;
}

std::string resultsCsv(const BatchResults& r, const std::vector<BatchResults>& repeats)
{
    // The order of the checks decides which table wins: a sequential search gives its path even if
    // it also has a ranking, then comes the ranking, and only without either the fold accuracies.
    if (r.search && !r.search->strategy.empty())
        return pathCsv(r.search->path);
    if (r.search && r.search->top)
        return rankedCsv(*r.search->top);
    // A list of one repeat counts as a plain run: r itself is written, without the repeat column.
    const bool repeated = repeats.size() > 1;
    std::string out = csvHeader(repeated ? CsvTable::Repeats : CsvTable::Folds);
    for (std::size_t n = 0; n < (repeated ? repeats.size() : 1); ++n) {
        const BatchResults& run = repeated ? repeats[n] : r;
        // The prefix fills the extra first column of the repeats header. The row 2,1,5,0.8 is
        // repeat 2, fold 1, K 5 and accuracy 0.8; a plain run has 1,5,0.8.
        const std::string prefix = repeated ? std::to_string(n + 1) + "," : "";
        for (std::size_t i = 0; i < run.folds.size(); ++i)
            for (const auto& [K, acc] : run.folds[i].accuracies)
                out += prefix + std::to_string(i + 1) + "," + std::to_string(K) + "," + exactNumber(acc) + "\n";
    }
    return out;
}

} // namespace brevold
