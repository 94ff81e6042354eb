/*
 * Declares the batch options on a CLI11 app and decides whether a parsed set of them fits
 * together. Values are checked in two stages: callbacks refuse a value that is wrong by itself
 * while parsing, and optionConflict, called after parsing, refuses combinations, since options may
 * come in any order. The callbacks write into the caller's BatchOptions by reference, so both it
 * and the app have to live through the parse. When parsing ends, a final callback records the
 * names of the options given, which lets the conflict checks tell a default from the same value
 * typed out. Each conflict check returns a message, or an empty text when it finds nothing.
 */
#include "batchoptions.h"

#include "data/integer.h"
#include "subsetoptions.h"
#include "data/workspace.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

// The refusal of a fold count outside the protocol's range: 2..100 for kfold, else 2..6.
std::string foldsMessage(const BatchOptions& o)
{
    // Quotes the text as typed, not a number, since it may not have been one. "--folds 10" without
    // kfold gives the range 2 to 6; "--folds 101" with kfold gives 2 to 100.
    const int most = o.protocol == brevold::Protocol::KFold ? brevold::kMaxKFolds : 6;
    return "--folds: expected a whole number from 2 to " + std::to_string(most) + ", got \"" + o.wideFoldsText +
           "\"";
}

// Refuses an empty value: an unset variable in a script must not read as an option not given.
CLI::Validator nonEmpty(const std::string& what)
{
    // CLI11 takes an empty string from a validator as acceptance and any other text as the error.
    // `what` is captured by value, as the validator is kept by the option long after this call.
    return CLI::Validator(
        [what](std::string& text) { return text.empty() ? "expected " + what + ", got \"\"" : std::string(); }, "");
}

// A class column is a name, or a number from 1 when it is written as one: 0 or -1 is no
// column, not a name to look for.
CLI::Validator classColumnCheck()
{
    return CLI::Validator(
        [](std::string& text) {
            // A leading sign is skipped only to decide whether the text is written as a number.
            // "-1" is one and is refused by the range; "3a" and a lone "-" are not, and pass as
            // names. A number above INT_MAX is refused as well, not searched for as a name.
            const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
            const bool number =
                text.size() > sign && text.find_first_not_of("0123456789", sign) == std::string::npos;
            if (text.empty() || (number && !brevold::parseInteger(text, 1, INT_MAX)))
                return "expected a column's name or its number from 1, got \"" + text + "\"";
            return std::string();
        },
        "");
}

// An integer option in lo..hi; `store` takes the value.
template <typename Store>
CLI::Option* addInteger(CLI::App& app, const std::string& name, const std::string& help, std::int64_t lo,
                        std::int64_t hi, Store store)
{
    // The value is taken as a string and parsed here, so that each integer option refuses text and
    // out-of-range numbers with the same message. The bounds are inclusive and `store` runs only
    // on a value within them, which is what makes the narrowing casts in the callers lossless.
    return app.add_option_function<std::string>(
        name,
        [name, lo, hi, store](const std::string& text) {
            const auto v = brevold::parseInteger(text, lo, hi);
            if (!v)
                throw CLI::ValidationError(name, "expected a whole number from " + std::to_string(lo) + " to " +
                                                     std::to_string(hi) + ", got \"" + text + "\"");
            store(*v);
        },
        help);
}

// An option whose value is one of `words`; `store` takes the word's index.
template <typename Store>
CLI::Option* addChoice(CLI::App& app, const std::string& name, const std::string& help,
                       std::vector<std::string> words, Store store)
{
    // The words joined by "|", such as "fixed|every", used both as the value's type in the help
    // and in the refusal.
    std::string list;
    for (const std::string& w : words)
        list += (list.empty() ? "" : "|") + w;
    return app
        .add_option_function<std::string>(
            name,
            [name, words, list, store](const std::string& text) {
                // The match is exact, case included. The index passed on is the word's position,
                // so callers that turn it into an enum or a character depend on the order of their
                // word list.
                for (std::size_t i = 0; i < words.size(); ++i) {
                    if (text == words[i])
                        return store(int(i));
                }
                throw CLI::ValidationError(name, "expected " + list + ", got \"" + text + "\"");
            },
            help)
        ->type_name(list);
}

// An option whose value is the word of one of `all` in its table; `store` takes the value.
template <typename E, std::size_t N, typename RowOf, typename Store>
CLI::Option* addChoice(CLI::App& app, const std::string& name, const std::string& help, const std::array<E, N>& all,
                       RowOf rowOf, Store store)
{
    // Builds the word list in the order of `all`, so the index the other overload hands back picks
    // the matching value. The array is copied into the lambda, which runs only at parsing.
    std::vector<std::string> words;
    for (E e : all)
        words.emplace_back(rowOf(e).word);
    return addChoice(app, name, help, std::move(words), [all, store](int i) { store(all[std::size_t(i)]); });
}

// The options of the data's split into folds.
void addSplitOptions(CLI::App& app, BatchOptions& o)
{
    // Up to 100 folds are taken here; more than 6 only with --protocol kfold. The range is the
    // protocol's, which may come later on the command line: optionConflict refuses the rest.
    app.add_option_function<std::string>(
           "--folds",
           [&o](const std::string& text) {
               // Nothing is refused here, as --protocol may still follow. "3" leaves wideFoldsText
               // empty; "10" sets both it and the fold count, to be accepted only with kfold;
               // "abc" sets it with foldsRefused and leaves the count alone, so optionConflict
               // refuses it under any protocol.
               const auto v = brevold::parseInteger(text, 2, brevold::kMaxKFolds);
               if (!v || *v > 6)
                   o.wideFoldsText = text;
               o.foldsRefused = !v;
               if (!v)
                   return;
               o.folds = int(*v);
               o.foldsGiven = true;
           },
           "fold count, 2 to 6 (default 2), each fold of objects div F places; with --protocol kfold up "
           "to 100 and no more than the objects, past 6 every object dealt, the folds' sizes differing by at "
           "most one")
        ->type_name("F");
    // The upper bound is the largest 32-bit value, so the cast keeps every accepted seed as given.
    addInteger(app, "--seed", "seed of the fold split (default: from the clock)", 0, 0xFFFFFFFF,
               [&o](std::int64_t v) { o.seed = std::uint32_t(v); })
        ->type_name("S");
    app.add_option("--split", o.splitFile,
                   "use the split in FILE: one line per fold, the object numbers (from 1) of its places, "
                   "every line the same length")
        ->type_name("FILE")
        ->check(nonEmpty("a file name"));
    app.add_option("--save-split", o.saveSplitFile, "write the split used to FILE in that format")
        ->type_name("FILE")
        ->check(nonEmpty("a file name"));
}

// The options of the cross-validation run.
void addRunOptions(CLI::App& app, BatchOptions& o)
{
    addChoice(app, "--distance", "distance measure (default cartesian)", brevold::kMeasures, brevold::measureRow,
              [&o](brevold::Measure m) { o.measure = m; });
    // Only emptiness can be refused at this point. The length and the characters are checked in
    // prepareRun, once the data has told the number of attributes.
    app.add_option_function<std::string>(
           "--mask", [&o](const std::string& v) { o.mask = v; },
           "attribute mask, one 0 or 1 per attribute (default: every attribute)")
        ->type_name("BITS")
        ->check(nonEmpty("a 0 or 1 per attribute"));
    app.add_option("--k", o.kText,
                   "K of the fixed-K run as the window's K box takes it: a whole number, else 5 "
                   "(default 5)")
        ->type_name("TEXT"); // an empty text too gives 5, as an empty K box does
    app.add_flag("--sweep", o.sweep, "K sweep instead of the fixed-K run");
    // A callback and not a plain flag, because the option turns off a setting that is stored the
    // positive way round.
    app.add_flag_callback("--no-log", [&o] { o.log = false; },
                          "as the unticked \"Loguj\" box: no per-K lines in a sweep, no per-mask lines in a search");
    app.add_flag("--stats", o.stats, "print the data statistics first");
}

// The options of scaling, rule, protocol and stratified dealing.
void addEvaluationOptions(CLI::App& app, BatchOptions& o)
{
    // This option and the two after it take their words from the tables shared with the rest of
    // the program, so a value added there is accepted here without a change; only the help text
    // has to follow.
    addChoice(app, "--scale",
              "attribute scaling by the reference set of each step: none (default), minmax or zscore",
              brevold::kScalings, brevold::scalingRow, [&o](brevold::Scaling s) { o.scale = s; });
    addChoice(app, "--rule",
              "classification rule: sum, the per-class sums of the K nearest (default); vote, the most "
              "frequent class of the K nearest; weighted, their votes weighted by 1/distance",
              brevold::kRules, brevold::ruleRow, [&o](brevold::Rule r) { o.rule = r; });
    addChoice(app, "--protocol",
              "reference-fold: each fold the reference set, the others classified (default); kfold: each "
              "fold classified against the others; loo: every object against all the others",
              brevold::kProtocols, brevold::protocolRow, [&o](brevold::Protocol p) { o.protocol = p; });
    app.add_flag("--stratify", o.stratify,
                 "deal the folds so that each class's counts in any two folds differ by at most one");
}

// Why the evaluation options do not fit the rest, or empty.
std::string evaluationConflict(const BatchOptions& o)
{
    // Can be reached only with --protocol kfold, as optionConflict has refused more than 6 folds
    // for the other protocols before it calls this.
    if (o.folds > 6 && !o.saveSplitFile.empty())
        return "--save-split: a split of more than 6 folds cannot be read back by --split";
    if (o.stratify && !o.splitFile.empty())
        return "--stratify: has no effect with --split, whose split is used in place of a dealt one";
    // Leave-one-out classifies every object against all the others: no deal enters it.
    if (o.stratify && o.protocol == brevold::Protocol::LeaveOneOut)
        return "--stratify: has no effect with --protocol loo, which uses no dealt folds";
    // A sequential search scores each candidate by the protocol; the exhaustive one takes the sets.
    if (o.search != BatchOptions::Search::None && o.protocol != brevold::Protocol::ReferenceFold && !o.sequential())
        return "--protocol: the search works on the reference-fold sets only";
    return {};
}

// The options of the subset search.
void addSearchOptions(CLI::App& app, BatchOptions& o)
{
    // The two words map to Fixed and Every by position. Without the option the search stays None,
    // the value that the checks in optionConflict and loadBatchData test for.
    addChoice(app, "--search",
              "then search every attribute subset on the sets the run left, with the K of --k (fixed) or "
              "with every K (every)",
              {"fixed", "every"}, [&o](int i) { o.search = i == 0 ? BatchOptions::Search::Fixed : BatchOptions::Search::Every; });
    addInteger(app, "--threads", "search threads (default 2)", 1, 1024, [&o](std::int64_t v) { o.threads = int(v); })
        ->type_name("T");
    addInteger(app, "--slots",
               "search slots, a power of two up to 1048576; the result is the window's search with that "
               "many workers, whatever the thread count (default: the threads, rounded down to a power of two; 64 "
               "with a subset option)",
               1, std::int64_t(1) << 20, [&o](std::int64_t v) {
                   // A power of two has a single bit set, so clearing its lowest one leaves 0: 8 &
                   // 7 is 0, while 12 & 11 is 8 and is refused. The range already starts at 1, so
                   // 0 cannot slip through.
                   if ((v & (v - 1)) != 0)
                       throw CLI::ValidationError("--slots", "expected a power of two, got " + std::to_string(v));
                   // Stores the exponent and not the count: 64 slots become 6 bits and 1 slot
                   // becomes 0. searchSlotBits returns this value as it is.
                   int bits = 0;
                   while ((std::int64_t(1) << bits) < v)
                       ++bits;
                   o.slotBits = bits;
               })
        ->type_name("W");
    addChoice(app, "--strategy",
              "how the search walks: exhaustive, every subset of the range (default); forward, from the required "
              "attributes adding at each step the one of the best score; backward, from every attribute not "
              "excluded removing the one of the best score; floating-forward and floating-backward, each step "
              "followed by steps back while they beat the best score met of their size. A sequential search "
              "reports its path, ranks every subset it scored and takes data of up to 100 attributes; ties go "
              "to the lower attribute. It scores a subset on the searched sets, or with --protocol kfold|loo by "
              "its mean accuracy over the protocol's steps",
              brevold::kStrategies, brevold::strategyRow, [&o](brevold::Strategy s) { o.strategy = s; });
    app.add_option_function<std::string>(
           "--tol",
           [&o](const std::string& text) {
               char* end = nullptr;
               // The number has to take up the whole text: for "0.5x" strtod stops at the x and
               // the value is refused. An empty text is tested first, so the null `end` is never
               // compared. The isfinite test catches NaN, which would pass both range comparisons.
               const double v = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
               if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < -1 || v > 1)
                   throw CLI::ValidationError("--tol", "expected a number from -1 to 1, got \"" + text + "\"");
               o.tol = v;
           },
           "end a sequential path at the first step whose score lies less than T above the score before it "
           "(a negative T, with a backward strategy, lets the score fall by up to -T)")
        ->type_name("T");
    // The lower bound of 2 leaves 0 free to mean that no nested estimate was asked for, which
    // nestedConflict relies on.
    addInteger(app, "--nested",
               "then estimate the search honestly: for each of F outer folds (2 to 10, dealt from --seed, "
               "stratified with --stratify) the search on the other outer folds alone, its inner folds dealt "
               "from them as --folds says, and its best and parsimonious pick evaluated on the outer fold",
               2, 10, [&o](std::int64_t v) { o.nested = int(v); })
        ->type_name("F");
    // Not checked against the other files here: prepareRun refuses a checkpoint at the place of
    // the data file, the split file or the saved split.
    app.add_option("--checkpoint", o.checkpointFile,
                   "save where the search stands to FILE every few seconds, and resume from FILE when it exists")
        ->type_name("FILE")
        ->check(nonEmpty("a file name"));
    addInteger(app, "--checkpoint-every", "seconds between checkpoints (default 5)", 1, 86400,
               [&o](std::int64_t v) { o.checkpointSeconds = double(v); })
        ->type_name("SECONDS");
    // The subset options are declared in their own module but join this group, so --help lists
    // them right after the search options.
    brevold::addSubsetOptions(app, o);
}

// The options of the data file, the output and the conversion.
void addFileOptions(CLI::App& app, BatchOptions& o)
{
    // The character is picked by the word's position, so the three words and the three characters
    // have to stay in the same order.
    addChoice(app, "--delimiter", "field delimiter of a CSV file (default: found from the file)",
              {"comma", "semicolon", "tab"}, [&o](int i) { o.delimiter = ",;\t"[i]; });
    app.add_option("--class-column", o.classColumn,
                   "class column of a CSV or ARFF file: its name or number from 1 (default: the last "
                   "column of a CSV file; of an ARFF file the last nominal attribute named class in any "
                   "case, else the last nominal attribute)")
        ->type_name("NAME|N")
        ->check(classColumnCheck());
    // The parse only stores the choice. Values filled in by each step cannot go with --convert,
    // which convertConflict refuses.
    addChoice(app, "--missing",
              "an object with a missing value (an empty field, ? or NA) in a CSV or ARFF file: refused (default), "
              "left out at load (drop), or kept with the value filled in by each step from its reference set: "
              "the attribute's mean or median, the most frequent value of a nominal attribute",
              brevold::kMissingValues, brevold::missingValuesRow, [&o](brevold::MissingValues m) { o.missing = m; });
    addChoice(app, "--nominal",
              "the values of an ARFF nominal attribute or a CSV column of text: codes, each value its place "
              "among the attribute's values (declared for ARFF, sorted for CSV) from 1; onehot, one indicator "
              "attribute NAME=value (0 or 1) per value (default: codes for ARFF; a CSV column of text refused)",
              brevold::kNominalValues, brevold::nominalValuesRow, [&o](brevold::NominalValues n) { o.nominal = n; });
    // The bound of 2^40 mebibytes is 2^60 bytes, so any accepted value still fits 64 bits when
    // counted in bytes.
    addInteger(app, "--max-memory",
               "refuse data whose run would take more than MIB mebibytes (default: the memory available, "
               "MemAvailable of /proc/meminfo)",
               1, std::int64_t(1) << 40, [&o](std::int64_t v) { o.maxMemory = std::uint64_t(v); })
        ->type_name("MIB");
    app.add_option("--convert", o.convertFile,
                   "write the data to FILE in the .tab layout, labels 1..C, and run nothing")
        ->type_name("FILE")
        ->check(nonEmpty("a file name"));
    // The index is cast straight to the enum, so the words have to keep the order of its values.
    addChoice(app, "--format",
              "text: the report (default); json: one JSON document of the data, the split and every "
              "result; csv: the table of every fold's accuracy for every K evaluated (after a search with "
              "--top or another subset option, the table of the ranked subsets; after a sequential search, "
              "a row per step of its path)",
              {"text", "json", "csv"}, [&o](int i) { o.format = BatchOptions::Format(i); });
    app.add_flag("--confusion", o.confusion,
                 "the confusion matrix of every fold of the fixed-K run and their sum (text and json)");
    // A positional argument, as its name has no dashes. It is recorded among the given options as
    // "DATA_FILE", the spelling kConvertOptions uses.
    app.add_option("DATA_FILE", o.dataFile,
                   "data file: .tab, CSV or ARFF, by its extension or else its content (default heart_disease.tab)")
        ->check(nonEmpty("a file name"));
}

// Repeated cross-validation.
constexpr int kMaxRepeats = 1000;

// An explicit "--repeat 1" is the same as the default. Both leave `o.repeat` at 1, which
// repeatConflict takes as no repetition.
void addRepeatOptions(CLI::App& app, BatchOptions& o)
{
    addInteger(app, "--repeat",
               "repeat the cross-validation R times, on deals with seeds S, S+1, ... (from --seed, else drawn), "
               "then the mean, sample standard deviation and 95% interval of their mean accuracies (1 to 1000, default 1)",
               1, kMaxRepeats, [&o](std::int64_t v) { o.repeat = int(v); })
        ->type_name("R");
}

// Why --repeat does not fit the other options, or empty.
std::string repeatConflict(const BatchOptions& o)
{
    // One run conflicts with nothing here. From two on, whatever fixes or consumes a single split
    // is refused, since each repeat deals its own.
    if (o.repeat == 1)
        return {};
    if (!o.splitFile.empty())
        return "--repeat: deals a split per repeat, not with --split, whose split is fixed";
    if (!o.saveSplitFile.empty())
        return "--repeat: deals a split per repeat, not with --save-split, which writes one";
    if (o.search != BatchOptions::Search::None)
        return "--repeat: not with --search, which searches the sets of one split";
    // Leave-one-out does not use the deal, so the repeats would be identical and their spread
    // would say nothing.
    if (o.protocol == brevold::Protocol::LeaveOneOut)
        return "--repeat: has no effect with --protocol loo, which uses no dealt folds: every repeat gives the same result";
    return {};
}

} // namespace

void addBatchOptions(CLI::App& app, BatchOptions& o)
{
    // In this order in --help.
    addSplitOptions(app, o);
    addRunOptions(app, o);
    addEvaluationOptions(app, o);
    addSearchOptions(app, o);
    addFileOptions(app, o);
    addRepeatOptions(app, o);
    // CLI11 runs this once parsing is done, when the option counts are final. The names are stored
    // with their dashes, "--folds" for example, and a positional as it stands; the name tables
    // below and isGiven's callers use the same spelling. `app` and `o` are held by reference.
    app.final_callback([&app, &o] {
        for (const CLI::Option* option : app.get_options()) {
            // get_name() is empty for an option a program hides.
            if (option->count() > 0)
                o.given.insert(option->get_lnames().empty() ? option->get_single_name()
                                                            : "--" + option->get_single_name());
        }
    });
}

// The --slots exponent when given, else the largest one whose power of two does not exceed
// `workers`. With 6 workers, 2 and 4 fit and 8 does not, so the result is 2 bits, or 4 slots. One
// worker or fewer gives 0 bits, a single slot. The cap of 20 is the limit --slots has too.
int searchSlotBits(const BatchOptions& o, long workers)
{
    if (o.slotBits)
        return *o.slotBits;
    int bits = 0;
    while (bits < 20 && (2L << bits) <= workers)
        ++bits;
    return bits;
}

namespace {

// The options a conversion takes: it loads the data and writes it, and runs nothing.
const char* const kConvertOptions[] = {"--convert", "--stats",   "--delimiter",
                                       "--class-column", "--missing", "--nominal", "DATA_FILE"};

// The options that only tune the search.
const char* const kSearchOptions[] = {"--threads", "--slots", "--checkpoint", "--checkpoint-every",
                                      "--strategy", "--tol", "--nested"};

// Why the strategy's options do not fit the rest, or empty.
std::string strategyConflict(const BatchOptions& o)
{
    // Testing `o.tol` asks whether it was given, not whether it is zero, so "--tol 0" is refused
    // with the exhaustive search as well.
    if (!o.sequential()) {
        if (o.tol)
            return "--tol: only with a sequential --strategy (forward, backward, floating-forward, floating-backward)";
        return {};
    }
    // A forward strategy adds attributes, and `adds` marks it in the strategy table. "--tol -0.01"
    // is therefore refused with forward and accepted with backward.
    if (o.tol && *o.tol < 0 && brevold::strategyRow(o.strategy).adds)
        return "--tol: a negative T only with a backward strategy, whose score may fall as it removes";
    if (!o.checkpointFile.empty())
        return "--checkpoint: only the exhaustive search is checkpointed";
    // Asks whether the option was typed and not for its value, so the default slot count does not
    // trip the check.
    if (o.isGiven("--slots"))
        return "--slots: has no effect with a sequential --strategy, which walks no slots";
    return {};
}

// Why --nested does not fit the rest, or empty.
std::string nestedConflict(const BatchOptions& o)
{
    if (o.nested == 0)
        return {};
    if (!o.splitFile.empty())
        return "--nested: deals its outer folds from --seed, not with --split";
    if (!o.checkpointFile.empty())
        return "--nested: runs a search per outer fold, not with --checkpoint";
    if (o.format == BatchOptions::Format::Csv)
        return "--format csv holds one table, not --nested (use json)";
    return {};
}

// Works by a list of what is allowed: any given option that is not in kConvertOptions is refused,
// even when its value equals the default. An option added later that a conversion should honour
// has to be entered there, or it will be refused.
std::string convertConflict(const BatchOptions& o)
{
    for (const std::string& name : o.given) {
        if (std::find(std::begin(kConvertOptions), std::end(kConvertOptions), name) == std::end(kConvertOptions))
            return name + ": has no effect with --convert, which runs nothing";
    }
    // --missing itself is on the allowed list, so its value needs a test of its own: dropping
    // objects happens at load and fits a conversion, filling them in does not.
    if (brevold::keepsMissing(o.missing, false))
        return "--missing " + std::string(brevold::missingValuesRow(o.missing).word) +
               ": fills values in each step, and --convert runs none (use drop)";
    return {};
}

} // namespace

// Returns the first conflict found, so the order of the checks decides which message the user sees
// when several apply. It has to run after the parse, when the values and the names of the given
// options are complete. An empty text lets the run go on to loading the data.
std::string optionConflict(const BatchOptions& o)
{
    // First, as the range check of the option itself would come before any other.
    if (o.foldsRefused || (!o.wideFoldsText.empty() && o.protocol != brevold::Protocol::KFold))
        return foldsMessage(o);
    // Comes before the checks on the search and the format, so with --convert a stray option is
    // explained by the conversion and not by some other missing option.
    if (!o.convertFile.empty()) {
        if (std::string conflict = convertConflict(o); !conflict.empty())
            return conflict;
    }
    if (o.search == BatchOptions::Search::None) {
        // These options change nothing by themselves, so giving one without --search is taken as a
        // mistake and named. Their defaults stay silent, as only typed options count.
        for (const char* name : kSearchOptions) {
            if (o.isGiven(name))
                return std::string(name) + ": has no effect without --search";
        }
    }
    // From here on each group has its own check, and a later one runs only when those before it
    // found nothing.
    if (std::string conflict = brevold::subsetOptionConflict(o); !conflict.empty())
        return conflict;
    if (std::string conflict = strategyConflict(o); !conflict.empty())
        return conflict;
    if (std::string conflict = nestedConflict(o); !conflict.empty())
        return conflict;
    if (std::string conflict = evaluationConflict(o); !conflict.empty())
        return conflict;
    if (o.isGiven("--checkpoint-every") && o.checkpointFile.empty())
        return "--checkpoint-every: has no effect without --checkpoint";
    // Refused because prepareRun would put the file's split in place of the deal and drop the
    // seed.
    if (o.isGiven("--seed") && !o.splitFile.empty())
        return "--seed: has no effect with --split, whose split is used in place of a dealt one";
    // A sweep goes over the K values itself, but a fixed search after it still needs one. So
    // "--sweep --search fixed --k 7" passes, while "--sweep --search every --k 7" is refused, as
    // nothing would read the 7.
    if (o.isGiven("--k") && o.sweep && o.search != BatchOptions::Search::Fixed)
        return "--k: has no effect on a sweep, only with --search fixed";
    if (o.confusion && o.sweep)
        return "--confusion: counted for the fixed-K run only, not with --sweep";
    // A CSV output is a single table, so whatever would need a second one or lines of text beside
    // it is refused, and json is suggested instead.
    if (o.format == BatchOptions::Format::Csv) {
        if (o.confusion)
            return "--format csv holds the accuracy table only, not --confusion (use json)";
        // With a subset option it holds the ranked subsets in place of the accuracy table, with a
        // sequential strategy its path.
        if (o.search != BatchOptions::Search::None && !brevold::subsetOptionsGiven(o))
            return "--format csv holds the accuracy table only, not --search (use json)";
        // Still applies when the table is that of the ranked subsets: the statistics are lines of
        // text and would break it.
        if (o.stats)
            return "--format csv holds the accuracy table only, not --stats (use json)";
    } else if (o.sizes) {
        // Reached for text and json only. --sizes is refused there because its table exists just
        // in the CSV output.
        return "--sizes: a table of --format csv";
    }
    // Last of all, so its message appears only when the options otherwise fit together.
    return repeatConflict(o);
}
