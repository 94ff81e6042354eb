/*
 * Defines the command line shared by the batch tools and checks what was given. Two helpers wrap a
 * value check around a store callback, so a bad value throws a validation error before its field
 * is touched, and the caller of the parse turns that into a usage message. Options left out keep
 * the defaults of BatchOptions. Once parsing has succeeded, optionConflict looks at the
 * combinations that no single option can judge.
 */
#include "batchoptions.h"

#include "data/integer.h"

#include <CLI/CLI.hpp>

namespace {

// An integer option in lo..hi; `store` takes the value.
template <typename Store>
CLI::Option* addInteger(CLI::App& app, const std::string& name, const std::string& help, std::int64_t lo,
                        std::int64_t hi, Store store)
{
    // The value is taken as text so that parseInteger, not the library's own conversion, decides
    // what counts as a number. The lambda captures by value because it runs during the parse,
    // after this function has returned.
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
    // The joined words, such as "fixed|every", serve both as the value's placeholder in the help
    // and in the error message.
    std::string list;
    for (const std::string& w : words)
        list += (list.empty() ? "" : "|") + w;
    return app
        .add_option_function<std::string>(
            name,
            [name, words, list, store](const std::string& text) {
                for (std::size_t i = 0; i < words.size(); ++i) {
                    // The match is exact, including case. The index passed on follows the order of
                    // the words, so reordering a list changes what its callback stores.
                    if (text == words[i])
                        return store(int(i));
                }
                throw CLI::ValidationError(name, "expected " + list + ", got \"" + text + "\"");
            },
            help)
        ->type_name(list);
}

} // namespace

void addBatchOptions(CLI::App& app, BatchOptions& o)
{
    // foldsGiven tells a typed "--folds 2" from the default 2. With a split file of 3 folds,
    // prepare refuses the first and adopts 3 for the second.
    addInteger(app, "--folds", "fold count, 2 to 6 (default 2)", 2, 6, [&o](std::int64_t v) {
        o.folds = int(v);
        o.foldsGiven = true;
    })->type_name("F");
    // The upper limit is the largest 32-bit value, so the cast loses nothing. Without the option
    // the seed stays empty, which is how later code knows to take one from the clock.
    addInteger(app, "--seed", "seed of the fold split (default: from the clock)", 0, 0xFFFFFFFF,
               [&o](std::int64_t v) { o.seed = std::uint32_t(v); })
        ->type_name("S");
    app.add_option("--split", o.splitFile,
                   "use the split in FILE: one line per fold, the object numbers (from 1) of its places, "
                   "every line the same length")
        ->type_name("FILE");
    app.add_option("--save-split", o.saveSplitFile, "write the split used to FILE in that format")
        ->type_name("FILE");
    addChoice(app, "--distance", "distance measure (default cartesian)", {"cartesian", "city"},
              [&o](int i) { o.distance = i; });
    // The attribute count is unknown until the data is loaded, so the length and characters are
    // checked in prepare, not here.
    app.add_option_function<std::string>(
           "--mask", [&o](const std::string& v) { o.mask = v; },
           "attribute mask, one 0 or 1 per attribute (default: every attribute)")
        ->type_name("BITS");
    // Kept as text and not checked here: normaliseK turns it into a number once the smallest class
    // size is known.
    app.add_option("--k", o.kText,
                   "K of the fixed-K run as the window's K box takes it: a whole number, else 5 "
                   "(default 5)")
        ->type_name("TEXT");
    app.add_flag("--sweep", o.sweep, "K sweep instead of the fixed-K run");
    // A callback is used because this flag has to store false.
    app.add_flag_callback("--no-log", [&o] { o.log = false; },
                          "as the unticked \"Loguj\" box: no per-K lines in a sweep, no per-mask lines in a search");
    app.add_flag("--stats", o.stats, "print the data statistics first");
    // Leaving the option out is the way to get None, since neither word maps to it.
    addChoice(app, "--search",
              "then search every attribute subset on the sets the run left, with the K of --k (fixed) or "
              "with every K (every)",
              {"fixed", "every"}, [&o](int i) { o.search = i == 0 ? BatchOptions::Search::Fixed : BatchOptions::Search::Every; });
    addInteger(app, "--threads", "search workers: 1, 2, 4, 8 or 16 (default 2)", 1, 16, [&o](std::int64_t v) {
        // v & (v - 1) clears the lowest set bit, so it is zero just for powers of two in this
        // range: 8 passes, while 12 leaves 8 and is refused.
        if ((v & (v - 1)) != 0)
            throw CLI::ValidationError("--threads", "expected 1, 2, 4, 8 or 16, got " + std::to_string(v));
        // The field holds the exponent, so 8 workers are stored as 3. Counting must restart from
        // 0, because the default of 1 would turn a request for one worker into two.
        o.threadBits = 0;
        while ((1 << o.threadBits) < v)
            ++o.threadBits;
    })->type_name("T");
    // The index is cast straight to the enum, so these words must stay in the order of Format's
    // values.
    addChoice(app, "--format",
              "text: the report (default); json: one JSON document of the data, the split and every "
              "result; csv: the table of every fold's accuracy for every K evaluated",
              {"text", "json", "csv"}, [&o](int i) { o.format = BatchOptions::Format(i); });
    app.add_flag("--confusion", o.confusion,
                 "the confusion matrix of every fold of the fixed-K run and their sum (text and json)");
    app.add_option("DATA_FILE", o.dataFile, "data file (default heart_disease.tab)");
}

// Returns the first conflict found, so a sweep with --confusion and csv reports the sweep message.
// The callers' parse has already checked the single values.
std::string optionConflict(const BatchOptions& o)
{
    if (o.confusion && o.sweep)
        return "--confusion: counted for the fixed-K run only, not with --sweep";
    if (o.format == BatchOptions::Format::Csv) {
        if (o.confusion)
            return "--format csv holds the accuracy table only, not --confusion (use json)";
        if (o.search != BatchOptions::Search::None)
            return "--format csv holds the accuracy table only, not --search (use json)";
        if (o.stats)
            return "--format csv holds the accuracy table only, not --stats (use json)";
    }
    // An empty string means no conflict, and main tests for exactly that before it starts the run.
    return {};
}
