/*
 * Gives the batch programs checked output on standard output, uniform error messages, and the
 * preparation of a run from the parsed options. prepareRun loads the data, settles the split and
 * the mask, and makes its refusals before anything is written; prepare then adds the save of the
 * split. What they return, a Prepared, is the state the later calls work on: runSettings reads its
 * mask and object count, and dealSplit replaces its split and seed in place. The fold count in
 * BatchOptions can change during preparation, so settings have to be built from the options
 * afterwards. Failures are printed where they are found and travel on as an exit status.
 */
#include "batchcommon.h"

#include "data/anydatafile.h"
#include "memorybudget.h"
#include "data/files.h"
#include "data/importeddata.h"
#include "data/splitfile.h"
#include "subsetoptions.h"
#include "search/searchengine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <unistd.h>

namespace brevold {

const char* programName = "brevold";

// Goes through write, so a report line gets the same flush timing and failure check as raw text. A
// quiet sink drops the line before that, so it touches neither the stream nor the clock.
void StdoutSink::LogLine(const std::string& s)
{
    if (!quiet_)
        write(s + '\n');
}

// Flushes when more than 100 ms have passed since the last flush, so a fast run of lines shares
// one flush while a slow report still appears promptly. The time is tested only on a write: text
// followed by a long silence stays buffered until the next write or finish.
void StdoutSink::write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush_ > std::chrono::milliseconds(100)) {
        lastFlush_ = now;
        std::fflush(stdout);
    }
    check();
}

// Has to be called after the last write: text younger than the last timed flush may still sit in
// the buffer, and its failure would show only here.
void StdoutSink::finish()
{
    std::fflush(stdout);
    check();
}

// The error flag of a stdio stream stays set until it is cleared, so a failure met by an earlier
// call is still seen here.
void StdoutSink::check()
{
    if (std::ferror(stdout))
        throw OutputError(systemReason(errno));
}

std::optional<std::string> stdoutRefusal()
{
    // F_GETFL fails on a closed descriptor. Otherwise the access mode is masked out and compared
    // as a value, as O_RDONLY is not a bit that can be tested. Both cases give the EBADF text, the
    // reason a write there would fail with.
    const int flags = ::fcntl(1, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return systemReason(EBADF);
    return std::nullopt;
}

void holdClosedStdout()
{
    // Leaves an open descriptor 1 alone, whatever its mode. Only EBADF means that it is closed.
    if (::fcntl(1, F_GETFD) >= 0 || errno != EBADF)
        return;
    // The lowest free descriptor: 1, or 0 with standard input closed too, then moved to 1.
    if (::open("/dev/null", O_RDONLY) == 0) {
        ::dup2(0, 1);
        ::close(0);
    }
}

// Turns the sink's exception into a return value, for a caller that prints one text and needs only
// the reason of a failure. The finish inside the try matters: a short text would otherwise still
// be buffered when the function reports success.
std::optional<std::string> printOnStdout(const std::string& text)
{
    try {
        StdoutSink out;
        out.write(text);
        out.finish();
    } catch (const OutputError& e) {
        return e.what();
    }
    return std::nullopt;
}

// A failure of the file at `path`: exit status 1.
int fail(const std::string& path, const std::string& message)
{
    // Report lines already buffered go out first, so they stand before the error when both streams
    // lead to the same terminal or file.
    std::fflush(stdout);
    std::cerr << programName << ": " << printableText(path) << ": " << message << '\n';
    return 1;
}

// An option that does not fit: the usage follows, exit status 2.
int usage(const CLI::App& app, const std::string& message)
{
    // As in fail, the buffered report precedes the message. Only the message is escaped; the help
    // text keeps its line breaks.
    std::fflush(stdout);
    std::cerr << programName << ": " << printableText(message) << "\n\n" << app.help();
    return 2;
}

std::string loadFailureText(const LoadResult& load)
{
    // The window shows the list index message for a file without objects; here it is said.
    if (load.noObjects)
        return kNoObjectsText;
    // The place is added to a copy, so the comparisons below still see the bare message and can
    // pick the option to suggest.
    std::string text = withPlace(load.message, load.language, load.line, load.token, load.column);
    if (load.message == kMissingValueText)
        text += " --missing drop|mean|median przyjmuje obiekty z brakami.";
    if (load.message == kMissingClassText)
        text += " --missing drop pomija takie obiekty.";
    // The column is named only when the load reports it, as it may be the class column rather than
    // an attribute.
    if (load.textField) {
        text += " A column of text is read with --nominal codes|onehot.";
        if (!load.textColumn.empty())
            text += " If that column is the class: --class-column " + printableText(load.textColumn) + ".";
    }
    return text;
}

namespace {

// "obiekt", "obiekty" or "obiektów" after the count n.
std::string objectsWord(int n)
{
    // Polish picks the plural by the last digit, except for 12 to 14. So 22 gives "obiekty" (last
    // digit 2, last two 22), 12 gives "obiektów", and 21 gives "obiektów" too, as only the number
    // 1 itself takes the singular.
    const int last = n % 10;
    const int lastTwo = n % 100;
    if (n == 1)
        return "obiekt";
    return last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? "obiekty" : "obiektów";
}

} // namespace

ImportOptions importOptions(const BatchOptions& o) { return {o.delimiter, o.classColumn, o.missing, o.nominal}; }

void printDropped(int dropped, LineSink& out)
{
    if (dropped > 0)
        out.LogLine("Pominięto " + std::to_string(dropped) + " " + objectsWord(dropped) + " z brakami.");
}

SizedLoad loadBatchData(const BatchOptions& o, std::mt19937& rng)
{
    // The number of evaluators the memory check counts: one without a search, else memoryThreads
    // when it is set, else the search threads. With no search, --threads therefore does not enter
    // the estimate.
    const int evaluators = o.search == BatchOptions::Search::None ? 1 : o.memoryThreads > 0 ? o.memoryThreads : o.threads;
    ImportOptions options = importOptions(o);
    options.limits = kBatchLimits;
    // The lambda lets the load ask, with the capacity the data needs, whether memory allows it. It
    // borrows `o` and `evaluators` by reference, which both outlive this call.
    return loadSizedAnyDataFile(o.dataFile, o.folds, rng, options,
                                [&](const Capacity& c) { return memoryRefusal(c, o, evaluators); });
}

std::optional<Prepared> prepare(const CLI::App& app, BatchOptions& o, int& status)
{
    // Writing comes last: the split is saved only when prepareRun has refused nothing, so a
    // refused run leaves no split file behind. A failed save sets `status` and drops the prepared
    // data.
    std::optional<Prepared> p = prepareRun(app, o, status);
    if (p && !saveSplit(o, *p, status))
        return std::nullopt;
    return p;
}

std::optional<Prepared> prepareRun(const CLI::App& app, BatchOptions& o, int& status)
{
    // Set before the first check, so the returns below need only print: `fail(...), std::nullopt`
    // prints the message, discards its 1 and returns nothing. Only the mask's refusal replaces it,
    // with 2.
    status = 1; // every refusal but the mask's is a file's (fail prints it)
    Prepared p;
    // Without --seed the clock's count is cut to its low 32 bits. The seed is kept in `p.seed`, so
    // a dealt split can be repeated later.
    const std::uint32_t seed =
        o.seed ? *o.seed : std::uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937 rng(seed);
    SizedLoad sized = loadBatchData(o, rng);
    const LoadResult& load = sized.result;
    if (!load.ok())
        return fail(o.dataFile, loadFailureText(load)), std::nullopt;
    // Moves only the workspace out of `sized`; `load` refers to its other member, `result`, and
    // stays valid for the reads below.
    p.ws = std::move(sized.ws);
    p.stats = load.stats;
    p.names = load.names;
    p.dropped = load.dropped;
    p.seed = seed;

    // Checked before splitForRun deals that many folds. With 10 objects, --folds 12 is refused
    // here and --folds 10 gives one object per fold.
    if (o.folds > kEqualFoldsMost && o.folds > load.stats.objects)
        return fail(o.dataFile, "The data holds " + std::to_string(load.stats.objects) + " objects, fewer than --folds " +
                                    std::to_string(o.folds) + ": kfold deals at most one fold per object."),
               std::nullopt;
    FoldSplit split = load.split;
    if (o.stratify || o.folds > kEqualFoldsMost) {
        // A deal of its own from the same seed, so the seed alone repeats it.
        std::mt19937 own(seed);
        split = splitForRun(*p.ws, load.stats.objects, o.folds, o.stratify, own);
    }
    // A split file takes the place of whichever deal was made above, both in `split` and, through
    // applySplit, in the workspace. The two have to change together, or the run and the reported
    // split would differ.
    if (!o.splitFile.empty()) {
        try {
            split = readSplitFile(o.splitFile, load.stats.objects);
        } catch (const FileError& e) {
            return fail(o.splitFile, e.what()), std::nullopt;
        } catch (const SplitError& e) {
            return fail(o.splitFile, withPlace(e.what(), Language::English, e.line, e.token)), std::nullopt;
        }
        // Only a count the user gave can conflict. With a file of 4 folds, --folds 5 is refused,
        // while the default of 2 is simply replaced by 4.
        if (o.foldsGiven && int(split.size()) != o.folds)
            return fail(o.splitFile, "The file holds " + std::to_string(split.size()) + " folds but --folds says " +
                                         std::to_string(o.folds) + "."),
                   std::nullopt;
        o.folds = int(split.size());
        applySplit(*p.ws, split);
        // The split did not come from a seed, so none is kept that would claim to repeat it.
        p.seed.reset();
    }
    const int attrs = p.ws->FAttrCount;
    p.mask = o.mask ? *o.mask : std::string(std::size_t(attrs), '1');
    // The mask can be checked only now, as the attribute count comes from the loaded data. For 13
    // attributes it takes exactly 13 characters, each 0 or 1.
    if (int(p.mask.size()) != attrs || p.mask.find_first_not_of("01") != std::string::npos) {
        status = usage(app, "--mask: expected " + std::to_string(attrs) + " characters of 0 and 1");
        return std::nullopt;
    }
    if (o.search != BatchOptions::Search::None) {
        // Comes after the mask and the folds are settled, as `p` and `o` are handed on as they now
        // stand. An empty text means no refusal.
        if (const std::string refusal = prepareSubsets(o, p); !refusal.empty())
            return fail(o.dataFile, refusal), std::nullopt;
    }
    if (!o.saveSplitFile.empty() && sameFile(o.saveSplitFile, o.dataFile))
        return fail(o.saveSplitFile, "This is the data file; --save-split does not write over it."), std::nullopt;
    if (!o.checkpointFile.empty()) {
        // Also where no file is yet: the checkpoint would be read back as the other.
        if (samePlace(o.checkpointFile, o.dataFile))
            return fail(o.checkpointFile, "This is the data file; --checkpoint does not write over it."), std::nullopt;
        if (!o.splitFile.empty() && samePlace(o.checkpointFile, o.splitFile))
            return fail(o.checkpointFile, "This is the split file; --checkpoint does not write over it."),
                   std::nullopt;
        if (!o.saveSplitFile.empty() && samePlace(o.saveSplitFile, o.checkpointFile))
            return fail(o.saveSplitFile, "This is the checkpoint; --save-split does not write over it."),
                   std::nullopt;
    }
    p.split = std::move(split);
    // Success is recorded only past the last refusal; an earlier return leaves the failure status
    // in place.
    status = 0;
    return p;
}

bool saveSplit(const BatchOptions& o, const Prepared& p, int& status)
{
    if (o.saveSplitFile.empty())
        return true;
    if (const auto reason = writeFileReplacing(o.saveSplitFile, formatSplit(p.split))) {
        status = fail(o.saveSplitFile, *reason);
        return false;
    }
    return true;
}

// Reuses the loaded data and the counts in `p`, so nothing is read again. A split taken from a
// file would be overwritten as well, and `p.seed` set again.
void dealSplit(Prepared& p, const BatchOptions& o, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    p.split = splitForRun(*p.ws, p.stats.objects, o.folds, o.stratify, rng);
    p.seed = seed;
}

void printStats(const DataStats& stats, const DataNames& names, LineSink& out)
{
    out.LogLine("Liczba obiektów: " + std::to_string(stats.objects));
    out.LogLine("Liczba atrybutów: " + std::to_string(stats.attrs));
    out.LogLine("Liczba klas: " + std::to_string(stats.classes));
    out.LogLine("Największa klasa: " + std::to_string(stats.largest));
    out.LogLine("Najmniejsza klasa: " + std::to_string(stats.smallest));
    // The class column and the class map appear only when the load gave names for them; the blank
    // line ends the block either way.
    if (!names.classColumn.empty())
        out.LogLine("Klasa z kolumny " + names.classColumn + ".");
    for (const std::string& line : classMapLines(names))
        out.LogLine(line);
    out.LogLine("");
}

namespace {

// Objects of each class 1..FClassCount (at c - 1) in fold f's places.
std::vector<int> foldClassCounts(const Workspace& ws, int f)
{
    std::vector<int> counts(std::size_t(ws.FClassCount), 0);
    for (int p = 1; p <= ws.placesOf(f); ++p) {
        // The label at each place of the fold. One outside 1..FClassCount is not counted, which
        // also keeps the index within `counts`.
        const int c = ws.FFoldLabels(p, f);
        if (c >= 1 && c <= ws.FClassCount)
            ++counts[std::size_t(c - 1)];
    }
    return counts;
}

// A class as a message names it: its number, and its name when the file gave one.
std::string classText(int c, const DataNames& names)
{
    // Classes count from 1 and names from 0. Class 3 reads the name at index 2, and without such
    // an entry the number stands alone.
    const std::size_t i = std::size_t(c - 1);
    return "class " + std::to_string(c) + (i < names.classes.size() ? " (\"" + printableText(names.classes[i]) + "\")" : "");
}

// One step's reference set short of a class.
struct ShortClass {
    std::string step; // "fold 2", or leave-one-out's "every object of class 3"
    int cls = 0;
    int count = 0;
    int K = 0;
};

// The classes short of K in each block's reference set, as the protocol builds it.
std::vector<ShortClass> shortClasses(const Workspace& ws, const BatchOptions& o, int objects,
                                     const std::vector<int>& blockK)
{
    std::vector<ShortClass> out;
    // Adds an entry for each class whose count is below K. `own` is the class of the object being
    // classified, which is not its own neighbour, so one is taken off; 0 matches no class. A K of
    // 0 reports nothing, as no count is below it.
    const auto check = [&](const std::string& step, const std::vector<int>& counts, int K, int own) {
        for (int c = 1; c <= int(counts.size()); ++c) {
            const int count = counts[std::size_t(c - 1)] - (c == own ? 1 : 0);
            if (count < K)
                out.push_back({step, c, count, K});
        }
    };
    switch (o.protocol) {
    case brevold::Protocol::ReferenceFold:
        for (int f = 1; f <= int(blockK.size()); ++f)
            check("fold " + std::to_string(f), foldClassCounts(ws, f), blockK[std::size_t(f - 1)], 0);
        break;
    case brevold::Protocol::KFold: {
        // Fold f's step: the other folds.
        std::vector<std::vector<int>> folds;
        // Totals over all folds, so each step's reference set is found by one subtraction. A class
        // with 3, 4 and 3 objects in three folds totals 10, and fold 2's step has 10 - 4 = 6 of
        // them.
        std::vector<int> all(std::size_t(ws.FClassCount), 0);
        for (int f = 1; f <= int(blockK.size()); ++f) {
            folds.push_back(foldClassCounts(ws, f));
            for (std::size_t c = 0; c < all.size(); ++c)
                all[c] += folds.back()[c];
        }
        for (std::size_t f = 0; f < folds.size(); ++f) {
            std::vector<int> others = all;
            for (std::size_t c = 0; c < all.size(); ++c)
                others[c] -= folds[f][c];
            check("fold " + std::to_string(f + 1), others, blockK[f], 0);
        }
        break;
    }
    case brevold::Protocol::LeaveOneOut: {
        // Every object against the others: an object of class c meets one object of c fewer.
        std::vector<int> all(std::size_t(ws.FClassCount), 0);
        for (int i = 1; i <= objects; ++i)
            if (ws.FRawLabels[i] >= 1 && ws.FRawLabels[i] <= ws.FClassCount)
                ++all[std::size_t(ws.FRawLabels[i] - 1)];
        for (int c = 1; c <= ws.FClassCount && !blockK.empty(); ++c) {
            // The other classes get INT32_MAX so that this pass can find only class c short; they
            // are judged in passes of their own. With 5 objects of class 3 and K = 5, an object of
            // class 3 meets 4 others and is reported.
            std::vector<int> own(all.size(), INT32_MAX);
            own[std::size_t(c - 1)] = all[std::size_t(c - 1)];
            if (all[std::size_t(c - 1)] > 0)
                check("every object of class " + std::to_string(c), own, blockK.front(), c);
        }
        break;
    }
    }
    return out;
}

} // namespace

std::string shortClassWarning(const Workspace& ws, const BatchOptions& o, const DataNames& names, int objects,
                              const std::vector<int>& blockK)
{
    // Folds left empty by fewer objects than folds classify nothing.
    if (!ruleRow(o.rule).classSums || ws.FFoldSize == 0)
        return {};
    const std::vector<ShortClass> found = shortClasses(ws, o, objects, blockK);
    if (found.empty())
        return {};
    // The first entry found is described in full and the rest only counted. An entry is a class in
    // one step, so a class short in three folds adds three.
    const ShortClass& s = found.front();
    std::string text = "the reference set of " + s.step + " holds " + std::to_string(s.count) + (s.count == 1 ? " object of " : " objects of ") +
                       classText(s.cls, names) + ", fewer than K = " + std::to_string(s.K) +
                       ": under the sum rule that class's sum runs over fewer neighbours and wins too often";
    if (found.size() > 1)
        text += " (and " + std::to_string(found.size() - 1) + " more classes short in a step's reference set)";
    text += ".";
    if (!o.stratify && o.protocol != brevold::Protocol::LeaveOneOut)
        text += " --stratify spreads each class evenly over the folds.";
    // The smallest count over all the entries, not just the one described. With shortfalls at 3
    // and 5 objects, K = 3 is the largest that suits both. At 0 no K would do, so the advice is
    // left out.
    int fewest = INT32_MAX;
    for (const ShortClass& f : found)
        fewest = std::min(fewest, f.count);
    if (fewest >= 1)
        text += " A K of at most " + std::to_string(fewest) + " keeps every sum whole.";
    return text;
}

// Takes `o.folds` as prepareRun left it, which with --split is the file's count and not the
// option's default.
RunSettings runSettings(const BatchOptions& o, const Prepared& p)
{
    RunSettings settings;
    settings.folds = o.folds;
    settings.mask = p.mask;
    settings.evaluation = evaluationSettings(o, p.stats.objects);
    return settings;
}

EvaluationMethod evaluationMethod(const BatchOptions& o)
{
    return {o.measure, o.rule, o.scale, o.sweep ? KMode::EveryK : KMode::FixedK};
}

Evaluation evaluationSettings(const BatchOptions& o, int objects) { return {evaluationMethod(o), o.protocol, objects}; }

SearchPlan searchPlan(const BatchOptions& o, int K)
{
    SearchPlan plan{evaluationMethod(o)};
    // Replaces the K mode evaluationMethod took from --sweep: the search has its own choice, so a
    // sweep can be followed by a search with one K.
    plan.kMode = o.search == BatchOptions::Search::Fixed ? KMode::FixedK : KMode::EveryK;
    plan.K = K;
    return plan;
}

} // namespace brevold
