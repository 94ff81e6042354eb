/*
 * Turns the options that narrow a search into the subset range and attribute groups it runs on.
 * Lists are read in two stages: splitList checks their form while the command line is parsed, and
 * resolveList turns names into attribute numbers once the data is known. Parse errors are thrown
 * as CLI::ValidationError, while later refusals travel as strings, empty when there is nothing to
 * refuse. prepareSubsets fills p.subsets and p.groups and has to succeed before applySubsets or
 * batchSearch copies the range into a plan.
 */
#include "subsetoptions.h"

#include "batchcommon.h"
#include "classifier/rules.h"
#include "crossval/assembly.h"
#include "crossval/runs.h"
#include "report/ktext.h"
#include "data/integer.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace brevold {
namespace {

constexpr int kMaxAttributes = brevold::kBatchLimits.attrs; // of any data file

// Kept on the stored item as a mark: splitList adds it to named and quoted items, so that "name:7"
// fails isNumber and is looked up as a name, and itemName takes it off again.
const std::string kNamePrefix = "name:";

// An item that is an attribute's number: an optional sign and digits. Anything else is a name.
bool isNumber(const std::string& item)
{
    // The sign is allowed so that "-3" counts as a number and is refused for its range, not
    // searched for as a name. A lone "+" has no digits after it and is a name.
    const std::size_t sign = !item.empty() && (item[0] == '+' || item[0] == '-') ? 1 : 0;
    return item.size() > sign && item.find_first_not_of("0123456789", sign) == std::string::npos;
}

// The name a name item stands for.
std::string itemName(const std::string& item)
{
    return item.compare(0, kNamePrefix.size(), kNamePrefix) == 0 ? item.substr(kNamePrefix.size()) : item;
}

// The name in double quotes at text[at], its quotes doubled within; `at` moves past it.
std::string quotedName(const std::string& option, const std::string& text, std::size_t& at)
{
    std::string out;
    // Starts on the opening quote and steps over it. For "a""b",c the doubled quote adds one quote
    // to the name, giving a"b, and the loop stops on the quote before the comma.
    for (++at; at < text.size(); ++at) {
        if (text[at] == '"' && (at + 1 == text.size() || text[at + 1] != '"'))
            break;
        if (text[at] == '"')
            ++at;
        out += text[at];
    }
    // The break leaves `at` on the closing quote, so reaching the end means there was none. This
    // has to be tested before `at` moves on.
    if (at == text.size())
        throw CLI::ValidationError(option, "a name in double quotes without its closing quote in \"" + text + "\"");
    // From here `at` is either at the end of the text or on a comma, which is what splitList
    // expects when it goes on to the next item.
    ++at;
    if (at < text.size() && text[at] != ',')
        throw CLI::ValidationError(option, "expected a comma after the quoted name \"" + out + "\", got \"" +
                                               text.substr(at) + "\"");
    return out;
}

// The comma-separated items of a list: a number; "name:" and a name, which may be quoted; a
// name in double quotes, which may hold commas; else a name as written. An empty item, or a
// number outside 1..100, is refused.
std::vector<std::string> splitList(const std::string& option, const std::string& text)
{
    std::vector<std::string> items;
    // The only normal way out is the return after an item that ends the text. After a trailing
    // comma, as in "1,2,", the loop runs once more, finds an empty item and refuses the list.
    for (std::size_t at = 0;;) {
        bool named = text.compare(at, kNamePrefix.size(), kNamePrefix) == 0;
        if (named)
            at += kNamePrefix.size();
        std::string item;
        if (at < text.size() && text[at] == '"') {
            named = true;
            item = quotedName(option, text, at);
        } else {
            // find gives npos when no comma is left; min turns that into the end of the text, so
            // the last item is cut like the others.
            const std::size_t comma = std::min(text.find(',', at), text.size());
            item = text.substr(at, comma - at);
            at = comma;
        }
        if (item.empty())
            throw CLI::ValidationError(option, "expected attribute numbers from 1 or names, separated by commas, got \"" +
                                                   text + "\"");
        // listedNumbers and resolveList dereference parseInteger's result without testing it,
        // relying on this check. An item such as "3.5" is not a number by isNumber and passes as a
        // name.
        if (!named && isNumber(item) && !parseInteger(item, 1, kMaxAttributes))
            throw CLI::ValidationError(option, "expected an attribute number from 1 to " +
                                                   std::to_string(kMaxAttributes) + ", got \"" + item + "\"");
        // A plain name is stored as written, and 7 stays a number, while "7" in quotes becomes
        // name:7. A quoted name that itself begins with name: gets a second prefix, of which
        // itemName removes one.
        items.push_back(named ? kNamePrefix + item : item);
        if (at == text.size())
            return items;
        ++at; // the comma
    }
}

// The attribute numbers the list's number items name, ascending and distinct.
std::vector<int> listedNumbers(const std::vector<std::string>& items)
{
    // Name items are skipped because they have no number until the data is read; resolveSubsets
    // checks the complete lists later.
    std::vector<int> out;
    for (const std::string& item : items)
        if (isNumber(item))
            out.push_back(int(*parseInteger(item, 1, kMaxAttributes)));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Attribute a as a message names it: its number, and its name when it has one.
std::string attributeText(int a, const std::vector<std::string>& names)
{
    const std::size_t i = std::size_t(a - 1);
    // Names may be fewer than the attributes, or empty, so both are tested before the name is
    // quoted.
    const bool named = i < names.size() && !names[i].empty();
    return "attribute " + std::to_string(a) + (named ? " (\"" + names[i] + "\")" : "");
}

// The attributes of a list on the data, ascending and distinct; the refusal of an item the
// data does not have in `refusal`.
std::vector<int> resolveList(const std::string& option, const std::vector<std::string>& items, int attrs,
                             const std::vector<std::string>& names, std::string& refusal)
{
    std::vector<int> out;
    for (const std::string& listed : items) {
        const std::string item = itemName(listed);
        // Tests the item as stored, not the name taken from it: for "name:7" the latter is "7" and
        // would wrongly be read as attribute 7.
        if (isNumber(listed)) {
            const int a = int(*parseInteger(item, 1, kMaxAttributes));
            if (a > attrs) {
                refusal = option + ": attribute " + item + ", but the data has " + std::to_string(attrs) +
                          " attributes";
                return {};
            }
            out.push_back(a);
            continue;
        }
        const auto first = std::find(names.begin(), names.end(), item);
        if (first == names.end()) {
            // Also true when the list of names is empty, so data without a header gets the hint to
            // use numbers.
            const bool unnamed = std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); });
            refusal = option + ": no attribute named \"" + item + "\" in the data" +
                      (unnamed ? " (its file names none: give numbers from 1)" : "");
            return {};
        }
        // A second attribute of the same name makes the item ambiguous, so it is refused instead
        // of taking the first match.
        if (std::find(std::next(first), names.end(), item) != names.end()) {
            refusal = option + ": several attributes are named \"" + item + "\"; give its number";
            return {};
        }
        out.push_back(int(first - names.begin()) + 1);
    }
    // Done after names are resolved, so an attribute given both ways counts once: with "age" as
    // attribute 2, the list "2,age" gives just 2.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The first attribute of both lists, or 0.
int firstCommon(const std::vector<int>& a, const std::vector<int>& b)
{
    // set_intersection needs both lists ascending, as listedNumbers returns them. Attribute
    // numbers start at 1, which leaves 0 free to mean that nothing is shared.
    std::vector<int> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both.empty() ? 0 : both.front();
}

std::string requiredAboveMax(std::size_t required, int maxAttrs)
{
    return "--require: " + std::to_string(required) + " attributes required, but no subset has more than " +
           std::to_string(maxAttrs) + " (--max-attrs)";
}

} // namespace

void addSubsetOptions(CLI::App& app, BatchOptions& o)
{
    // The callback runs when app parses, after this function has returned. It therefore copies the
    // name but keeps a reference into o, which must outlive the parse.
    const auto size = [&app](const std::string& name, const std::string& value, const std::string& help,
                             std::optional<int>& into) {
        app.add_option_function<std::string>(
               name,
               [name, &into](const std::string& text) {
                   const auto v = parseInteger(text, 0, kMaxAttributes);
                   if (!v)
                       throw CLI::ValidationError(name, "expected a whole number from 0 to " +
                                                            std::to_string(kMaxAttributes) + ", got \"" + text + "\"");
                   into = int(*v);
               },
               help)
            ->type_name(value);
    };
    size("--min-attrs", "A", "search only subsets of at least A attributes (default 1: the empty subset only with "
                        "--min-attrs 0)", o.minAttrs);
    size("--max-attrs", "B", "search only subsets of at most B attributes (default: every attribute); with a range "
                        "narrower than the full one, data of any number of attributes can be searched",
         o.maxAttrs);
    const auto list = [&app](const std::string& name, const std::string& help, std::vector<std::string>& into) {
        app.add_option_function<std::string>(
               name, [name, &into](const std::string& text) { into = splitList(name, text); }, help)
            ->type_name("LIST");
    };
    list("--require", "attributes every subset searched holds: numbers from 1 or names of a CSV/ARFF header, "
                      "separated by commas; name:TEXT is the name TEXT even where it reads as a number, and a "
                      "name in double quotes may hold commas (a quote in it doubled)",
         o.required);
    list("--exclude", "attributes no subset searched holds, written as for --require", o.excluded);
    app.add_option_function<std::string>(
           "--top",
           [&o](const std::string& text) {
               const auto v = parseInteger(text, 1, kMaxTop);
               if (!v)
                   throw CLI::ValidationError("--top", "expected a whole number from 1 to " + std::to_string(kMaxTop) +
                                                           ", got \"" + text + "\"");
               o.top = int(*v);
           },
           "report the N best subsets, the attributes they hold most often, the smallest subset within one "
           "standard error of the best, and how the best do on the other folds (default 1)")
        ->type_name("N");
    app.add_option_function<std::vector<std::string>>(
           "--group",
           [&o](const std::vector<std::string>& texts) {
               for (const std::string& text : texts) {
                   // Split at the first equals sign, so LIST may contain more of them:
                   // "A=colour=red,3" is group A with the items colour=red and 3. An empty NAME is
                   // refused, and splitList refuses an empty LIST.
                   const std::size_t eq = text.find('=');
                   if (eq == 0 || eq == std::string::npos)
                       throw CLI::ValidationError("--group", "expected NAME=LIST, got \"" + text + "\"");
                   o.groups.push_back({text.substr(0, eq), splitList("--group", text.substr(eq + 1))});
               }
           },
           "attributes that enter and leave every subset of the search together, as one unit (a subset's "
           "size still counts attributes); LIST written as for --require; repeatable. Without it the "
           "indicators of each attribute --nominal onehot expands form a group")
        ->type_name("NAME=LIST")
        ->allow_extra_args(false);
    app.add_flag("--sizes", o.sizes,
                 "with --format csv, the table of the best subset of each size the search scored "
                 "(size,accuracy,sd,K,mask; sd for a score over the steps of --protocol) in place of its "
                 "ranked subsets or path");
}

// Asks whether an option was given, not whether its value differs from the default, so --top 1
// counts. A sequential search counts even with none of these options.
bool subsetOptionsGiven(const BatchOptions& o)
{
    for (const char* name : {"--min-attrs", "--max-attrs", "--require", "--exclude", "--top", "--group", "--sizes"})
        if (o.isGiven(name))
            return true;
    return o.sequential();
}

int planSlotBits(const BatchOptions& o, long workers)
{
    // A slot size set in the options goes through searchSlotBits even with subset options;
    // kRankedSlotBits applies only when none was set.
    return !o.slotBits && subsetOptionsGiven(o) ? kRankedSlotBits : searchSlotBits(o, workers);
}

// Finds the conflicts that show without the data. Required and excluded attributes are compared by
// number alone, so one required by name and excluded by number passes here and is caught by
// resolveSubsets.
std::string subsetOptionConflict(const BatchOptions& o)
{
    if (o.search == BatchOptions::Search::None) {
        for (const char* name : {"--min-attrs", "--max-attrs", "--require", "--exclude", "--top", "--group", "--sizes"})
            if (o.isGiven(name))
                return std::string(name) + ": has no effect without --search";
    }
    if (o.minAttrs && o.maxAttrs && *o.minAttrs > *o.maxAttrs)
        return "--min-attrs " + std::to_string(*o.minAttrs) + " is above --max-attrs " + std::to_string(*o.maxAttrs) +
               ": no subset has such a size";
    const std::vector<int> required = listedNumbers(o.required);
    if (const int a = firstCommon(required, listedNumbers(o.excluded)))
        return "--exclude: attribute " + std::to_string(a) + " is also required (--require)";
    // The required attributes counted here are distinct numbers, so --require 1,1,2 fits
    // --max-attrs 2. Names are not counted, which makes this a lower bound; resolveSubsets repeats
    // the test with all of them.
    if (o.maxAttrs && int(required.size()) > *o.maxAttrs)
        return requiredAboveMax(required.size(), *o.maxAttrs);
    return {};
}

// Turns the options into a range on data of `attrs` attributes. On failure `refusal` holds the
// message and the returned range is empty; `refusal` must be empty on entry, since its content is
// what decides whether to go on.
SubsetRange resolveSubsets(const BatchOptions& o, int attrs, const std::vector<std::string>& names,
                           std::string& refusal)
{
    SubsetRange r;
    r.required = resolveList("--require", o.required, attrs, names, refusal);
    if (refusal.empty())
        r.excluded = resolveList("--exclude", o.excluded, attrs, names, refusal);
    if (!refusal.empty())
        return {};
    // The ranked search leaves the empty subset out unless asked for; the design's keeps it.
    r.minAttrs = o.minAttrs.value_or(subsetOptionsGiven(o) ? 1 : 0);
    // A maximum beyond the data is no error: --max-attrs 50 on 12 attributes becomes 12.
    r.maxAttrs = std::min(o.maxAttrs.value_or(attrs), attrs);
    const RangeCheck check = checkRange(attrs, r, kMaxAttributes);
    switch (check.fault) {
    case RangeFault::RequiredAndExcluded:
        refusal = "--exclude: " + attributeText(check.attribute, names) + " is also required (--require)";
        break;
    case RangeFault::RequiredAboveMax:
        refusal = requiredAboveMax(r.required.size(), r.maxAttrs);
        break;
    // A smallest size above the largest is refused without the data, so here it lies past the
    // attributes left.
    case RangeFault::MinAboveMax:
    case RangeFault::TooFewLeft: {
        // With 10 attributes, 4 of them excluded and --min-attrs 8, `left` is 6 and the message
        // gives both the 10 and the 6.
        const int left = attrs - int(r.excluded.size());
        refusal = "--min-attrs: no subset has " + std::to_string(r.minAttrs) + " attributes: the data has " +
                  std::to_string(attrs) + (r.excluded.empty() ? "" : ", " + std::to_string(left) + " of them not excluded");
        break;
    }
    // prepareSubsets refuses these in the engine's words.
    case RangeFault::None:
    case RangeFault::WholeTooWide:
    case RangeFault::WholeOfGroupsTooWide:
    case RangeFault::TooManyAttributes:
    case RangeFault::OutsideAttributes:
        break;
    }
    return refusal.empty() ? r : SubsetRange{};
}

std::string roughDuration(double seconds)
{
    struct Unit {
        double seconds;
        const char* name;
    };
    static const Unit units[] = {{365.25 * 86400, "years"}, {86400, "days"}, {3600, "h"}, {60, "min"}};
    char buf[64];
    // Units run from largest to smallest, so the first that fits is used. One decimal is kept
    // below ten: 5400 seconds give "1.5 h" and 43200 give "12 h".
    for (const Unit& u : units) {
        if (seconds >= u.seconds) {
            const double v = seconds / u.seconds;
            std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, u.name);
            return buf;
        }
    }
    // Rounded up so that a fraction of a second reads "1 s" and not "0 s".
    std::snprintf(buf, sizeof buf, "%.0f s", std::ceil(seconds));
    return buf;
}

// Returns the message for a count subsetVerdict refuses, else an empty string. `rate` is per
// thread; 0 means it could not be measured, and the time estimate is then left out.
std::string subsetLimitRefusal(double count, double rate, int threads)
{
    if (subsetVerdict(count, -1) != SubsetVerdict::Refuse)
        return {};
    std::string message = "The search would take " + subsetCountText(count) + " subsets, more than the limit of " +
                          std::to_string(kMaxSubsets);
    if (rate > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", rate);
        // The rate is multiplied by the threads: 7,200,000 subsets at 1000 a second on 2 threads
        // are 3600 seconds, shown as "1.0 h". max avoids a division by zero threads.
        message += ": about " + roughDuration(double(count) / (rate * std::max(threads, 1))) + " on " +
                   std::to_string(threads) + (threads == 1 ? " thread" : " threads") + " at " + buf +
                   " subsets/s each, measured on these sets";
    }
    return message + ". Narrow it with --max-attrs, --require or --exclude.";
}

namespace {

// Subsets per second of each thread of the search itself on the sets it reads (the last fold
// the reference set), 0 when it fails (the search will say why).
double calibrate(Workspace& ws, const BatchOptions& o, const SubsetRange& r)
{
    // Assembled before the plan is made, because K is normalised by ws.FSmallestClass and the
    // timing reads the sets in ws. The workspace is left holding this fold.
    AssembleFold(ws, o.folds, o.folds);
    SearchPlan plan = searchPlan(o, normaliseK(o.kText, ws.FSmallestClass));
    plan.subsets = r;
    plan.top = o.top;
    plan.ranked = true;
    plan.slotBits = searchSlotBits(o, o.threads);
    try {
        // Shared evenly by the threads asked for, so that the estimate is the measured rate's.
        return calibrateSearchRate(ws, plan, o.threads).perSecond / std::max(o.threads, 1);
    } catch (const std::exception&) {
        // A failed measurement must not replace the refusal being built, so the exception ends
        // here and subsetLimitRefusal drops its estimate.
        return 0.0;
    }
}

// The indicators of one expanded nominal attribute as a group named after the attribute.
AttributeGroup indicatorGroup(const std::vector<int>& attrs, const std::vector<std::string>& names)
{
    // `attrs` must not be empty; resolveGroups skips empty lists before calling.
    const std::size_t first = std::size_t(attrs.front() - 1);
    // Cut at the last equals sign: "colour=red" gives "colour", and "a=b=red" gives "a=b". Without
    // one, rfind returns npos and substr keeps the whole name.
    const std::string name = first < names.size() ? names[first].substr(0, names[first].rfind('=')) : std::string();
    return {name.empty() ? "attribute " + std::to_string(attrs.front()) : name, attrs};
}

// The groups on the data into p.groups, or the refusal: --group's, else the indicators'.
std::string resolveGroups(const BatchOptions& o, int attrs, const std::vector<std::string>& names, Prepared& p)
{
    std::string refusal;
    // A single --group replaces all the indicator groups; the two kinds are not mixed.
    if (o.groups.empty())
        for (const std::vector<int>& indicators : p.names.groups)
            if (!indicators.empty())
                p.groups.push_back(indicatorGroup(indicators, names));
    for (const BatchOptions::Group& g : o.groups) {
        // Compares with the groups already added. p.groups is appended to and not cleared, so it
        // has to be empty when resolveGroups starts.
        for (const AttributeGroup& before : p.groups)
            if (before.name == g.name)
                return "--group: two groups are named \"" + g.name + "\"";
        p.groups.push_back({g.name, resolveList("--group " + g.name, g.items, attrs, names, refusal)});
        if (!refusal.empty())
            return refusal;
    }
    // Checks groups against the required, excluded and largest size in p.subsets, so
    // resolveSubsets must have filled that first. A group may be required or excluded only as a
    // whole.
    const GroupCheck check = checkGroups(attrs, p.subsets, p.groups);
    // check.group is used as an index only when there is a fault.
    const std::string group =
        check.fault == GroupFault::None ? std::string() : "--group " + p.groups[std::size_t(check.group)].name + ": ";
    switch (check.fault) {
    case GroupFault::None:
    case GroupFault::Empty: // a list is never empty
    case GroupFault::Outside: // resolveList refuses it
        return {};
    case GroupFault::Overlap:
        return group + attributeText(check.attribute, names) + " is also in an earlier group";
    case GroupFault::SplitRequired:
        return group + attributeText(check.attribute, names) + " is required (--require), but not the whole group";
    case GroupFault::SplitExcluded:
        return group + attributeText(check.attribute, names) + " is excluded (--exclude), but not the whole group";
    case GroupFault::AboveMax:
        return group + std::to_string(p.groups[std::size_t(check.group)].attributes.size()) +
               " attributes, but no subset has more than " + std::to_string(p.subsets.largest(attrs)) + " (--max-attrs)";
    }
    return {};
}

} // namespace

// Returns the refusal, or an empty string once p is ready. The order matters: the range is
// resolved first, then the groups checked against it, then the size of the search measured with
// those groups.
std::string prepareSubsets(const BatchOptions& o, Prepared& p)
{
    std::string refusal;
    const int attrs = p.ws->FAttrCount;
    p.subsets = resolveSubsets(o, attrs, p.names.attributes, refusal);
    if (!refusal.empty())
        return refusal;
    // A sequential search stops here even on success, returning the empty string: it takes
    // p.groups through sequentialSettings and is not held to the subset limit below.
    if (std::string groups = resolveGroups(o, attrs, p.names.attributes, p); !groups.empty() || o.sequential())
        return groups;
    // Copies the groups into the range, so that the engine's check and the count that follow see
    // them as well as the limits on size.
    for (const AttributeGroup& g : p.groups)
        p.subsets.groups.push_back(g.attributes);
    SearchPlan plan;
    plan.subsets = p.subsets;
    // The full range keeps its own limit of attributes, refused with its own message and the
    // way past it.
    if (const std::string range = SearchEngine::rangeRefusal(*p.ws, plan); !range.empty())
        return p.subsets.isFull(attrs) || p.subsets.allButEmpty(attrs) || p.subsets.wholeOfGroups(attrs)
                   ? range + (p.subsets.wholeOfGroups(attrs) ? " " : ". ") +
                         "A narrower range takes any number of attributes: narrow it with --max-attrs, --require or "
                         "--exclude."
                   : range;
    // Stored before the limit is tested, so p.subsetCount is set for the full range too, which is
    // let through whatever its count.
    p.subsetCount = subsetCount(attrs, p.subsets);
    if (p.subsets.isFull(attrs) || p.subsetCount <= kMaxSubsets)
        return {};
    // calibrate runs a timed search and changes the workspace, so it is reached only when the
    // count is above kMaxSubsets.
    return subsetLimitRefusal(subsetCountReal(attrs, p.subsets), calibrate(*p.ws, o, p.subsets), o.threads);
}

void applySubsets(SearchPlan& plan, const BatchOptions& o, const Prepared& p)
{
    plan.subsets = p.subsets;
    plan.top = o.top;
    // The ranked lists with any subset option, --top 1 over the full range too.
    plan.ranked = subsetOptionsGiven(o);
    // A search of data of another size or read otherwise may meet the same sets (under --split)
    // but is another search. Data the window could hold, read as it reads it, adds nothing, so
    // that such checkpoints stay as they are.
    const DataStats& d = p.stats;
    // Any one of these conditions is enough to record the shape. The last two entries are shifted
    // by one, so that 0 for the nominal setting means none was given and cannot be confused with
    // an enumerator of value 0.
    if (d.objects > kMaxObjects || d.attrs > kMaxAttrs || d.classes > kMaxClasses || o.missing != MissingValues::Refuse ||
        o.nominal)
        plan.dataShape = {d.objects, d.attrs, d.classes, std::int32_t(o.missing) + 1,
                          o.nominal ? std::int32_t(*o.nominal) + 1 : 0};
}

// Builds the complete search for one K. applySubsets and planSlotBits come after searchPlan
// because they overwrite fields of the plan it returns.
BatchSearch batchSearch(const BatchOptions& o, const Prepared& p, int K)
{
    BatchSearch search;
    search.plan = searchPlan(o, K);
    applySubsets(search.plan, o, p);
    search.plan.slotBits = planSlotBits(o, o.threads);
    search.threads = o.threads;
    search.log = o.log;
    search.checkpoint = o.checkpointFile;
    search.checkpointSeconds = o.checkpointSeconds;
    return search;
}

} // namespace brevold
