// brevold-batch: loads a data file, deals the folds and runs one cross-validation, printing
// the report lines exactly as the window's log would hold them.
#include "crossval/runs.h"
#include "data/datafile.h"
#include "search/searchcontroller.h"

#include <QCoreApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace brevold;

const char* kUsage =
    "Usage: brevold-batch [options] [DATA_FILE]\n"
    "Loads DATA_FILE (default heart_disease.tab), deals it into folds and runs one\n"
    "cross-validation, printing the report on standard output.\n"
    "\n"
    "  --folds F               fold count, 2..6 (default 2)\n"
    "  --seed S                seed of the fold split (default: from the clock)\n"
    "  --split FILE            use the split in FILE: one line per fold, the 1-based\n"
    "                          object numbers of its places, all lines the same length\n"
    "  --save-split FILE       write the split used to FILE in that format\n"
    "  --distance cartesian|city   distance measure (default cartesian)\n"
    "  --mask BITS             attribute mask of 0 and 1 (default: every attribute)\n"
    "  --k TEXT                fixed-K run with TEXT as the K box holds it (default 5)\n"
    "  --sweep                 K sweep instead of the fixed-K run\n"
    "  --no-log                as the unticked \"Loguj\" box: no per-K lines in a sweep\n"
    "  --stats                 print the data statistics first\n"
    "  --search fixed|every    then search every attribute subset on the sets the run\n"
    "                          left, with the K of --k (fixed) or with every K (every)\n"
    "  --threads T             search workers: 1, 2, 4, 8 or 16 (default 2)\n"
    "  --help                  this text\n";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    int folds = 2;
    bool foldsGiven = false;
    std::optional<std::uint32_t> seed;
    std::string splitFile;
    std::string saveSplitFile;
    int distance = 0;
    std::optional<std::string> mask;
    std::string kText = "5";
    bool sweep = false;
    bool log = true;
    bool stats = false;
    enum class Search { None, Fixed, Every } search = Search::None;
    int threadBits = 1;
    std::string dataFile = "heart_disease.tab";
};

int parseInt(const std::string& opt, const std::string& v, long lo, long hi)
{
    char* end = nullptr;
    errno = 0;
    const long x = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || errno != 0 || x < lo || x > hi)
        throw UsageError(opt + ": expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return int(x);
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    bool fileGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "--folds") {
            o.folds = parseInt(a, value(), 2, 6);
            o.foldsGiven = true;
        } else if (a == "--seed") {
            const std::string v = value();
            char* end = nullptr;
            errno = 0;
            const unsigned long long s = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || v[0] == '-' || *end != '\0' || errno != 0 || s > 0xFFFFFFFFull)
                throw UsageError("--seed: expected a whole number from 0 to 4294967295");
            o.seed = std::uint32_t(s);
        } else if (a == "--split") {
            o.splitFile = value();
        } else if (a == "--save-split") {
            o.saveSplitFile = value();
        } else if (a == "--distance") {
            const std::string v = value();
            if (v == "cartesian")
                o.distance = 0;
            else if (v == "city")
                o.distance = 1;
            else
                throw UsageError("--distance: expected cartesian or city");
        } else if (a == "--mask") {
            o.mask = value();
        } else if (a == "--k") {
            o.kText = value();
        } else if (a == "--sweep") {
            o.sweep = true;
        } else if (a == "--no-log") {
            o.log = false;
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--search") {
            const std::string v = value();
            if (v == "fixed")
                o.search = Options::Search::Fixed;
            else if (v == "every")
                o.search = Options::Search::Every;
            else
                throw UsageError("--search: expected fixed or every");
        } else if (a == "--threads") {
            const std::string v = value();
            const int t = parseInt(a, v, 1, 16);
            if ((t & (t - 1)) != 0)
                throw UsageError("--threads: expected 1, 2, 4, 8 or 16");
            o.threadBits = 0;
            while ((1 << o.threadBits) < t)
                ++o.threadBits;
        } else if (a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw UsageError("unknown option " + a);
        } else {
            if (fileGiven)
                throw UsageError("only one data file can be given");
            o.dataFile = a;
            fileGiven = true;
        }
    }
    return o;
}

// Reads a split file and deals the raw objects accordingly. Throws UsageError when the file
// does not describe a split of the loaded objects into n div F places per fold.
void applySplit(Workspace& ws, const std::string& path, int objects, Options& o)
{
    std::ifstream in(path);
    if (!in)
        throw UsageError("--split: cannot read " + path + ": " + std::strerror(errno));
    std::vector<std::vector<int>> folds;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<int> fold;
        std::string tok;
        while (ls >> tok)
            fold.push_back(parseInt("--split", tok, 1, objects));
        if (!fold.empty())
            folds.push_back(std::move(fold));
    }
    const int F = int(folds.size());
    if (F < 2 || F > 6)
        throw UsageError("--split: expected 2 to 6 fold lines, found " + std::to_string(F));
    if (o.foldsGiven && F != o.folds)
        throw UsageError("--split: the file has " + std::to_string(F) + " folds but --folds says " +
                         std::to_string(o.folds));
    const int size = objects / F;
    std::vector<bool> taken(std::size_t(objects) + 1, false);
    for (const auto& fold : folds) {
        if (int(fold.size()) != size)
            throw UsageError("--split: every line must hold " + std::to_string(size) + " object numbers");
        for (int obj : fold) {
            if (taken[std::size_t(obj)])
                throw UsageError("--split: object " + std::to_string(obj) + " appears twice");
            taken[std::size_t(obj)] = true;
        }
    }
    o.folds = F;
    ws.FFoldSize = size;
    for (int f = 1; f <= F; ++f) {
        for (int p = 1; p <= size; ++p) {
            const int obj = folds[std::size_t(f - 1)][std::size_t(p - 1)];
            for (int a = 1; a <= ws.FAttrCount; ++a)
                ws.FFoldData(p, a, f) = ws.FRawData(obj, a);
            ws.FFoldLabels(p, f) = ws.FRawLabels[obj];
        }
    }
}

// Object numbers of the folds are not kept by the workspace, so the split is recovered by
// matching each fold place to the raw object it was copied from (first unused match).
void saveSplit(const Workspace& ws, const std::string& path, int objects, int folds)
{
    std::ofstream out(path, std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    std::vector<bool> used(std::size_t(objects) + 1, false);
    for (int f = 1; f <= folds; ++f) {
        for (int p = 1; p <= ws.FFoldSize; ++p) {
            int match = 0;
            for (int obj = 1; obj <= objects && !match; ++obj) {
                if (used[std::size_t(obj)] || ws.FRawLabels[obj] != ws.FFoldLabels(p, f))
                    continue;
                bool same = true;
                for (int a = 1; a <= ws.FAttrCount && same; ++a) {
                    const double x = ws.FRawData(obj, a), y = ws.FFoldData(p, a, f);
                    same = std::memcmp(&x, &y, sizeof x) == 0;
                }
                if (same)
                    match = obj;
            }
            used[std::size_t(match)] = true;
            out << (p > 1 ? " " : "") << match;
        }
        out << '\n';
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

class StdoutSink : public LineSink {
public:
    void LogLine(const std::string& s) override
    {
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fputc('\n', stdout);
    }
};

// A progress line on standard error while a sweep works, only when it is a terminal.
class TerminalObserver : public RunObserver {
public:
    TerminalObserver(bool log, int folds, int smallest)
        : log_(log), folds_(folds), smallest_(smallest), tty_(::isatty(2) != 0)
    {
    }
    ~TerminalObserver() override
    {
        if (tty_ && drawn_)
            std::fputs("\r\033[K", stderr);
    }
    void beforeK(int f, int K) override
    {
        if (!tty_)
            return;
        const long total = long(folds_) * smallest_;
        const long done = long(f - 1) * smallest_ + K - 1;
        const int width = 40;
        const int filled = total > 0 ? int(done * width / total) : width;
        std::fprintf(stderr, "\r[%.*s%*s] fold %d/%d  K %d/%d", filled, "########################################",
                     width - filled, "", f, folds_, K, smallest_);
        std::fflush(stderr);
        drawn_ = true;
    }
    bool logEachK() override { return log_; }

private:
    bool log_;
    int folds_;
    int smallest_;
    bool tty_;
    bool drawn_ = false;
};

// The search's report and progress on the terminal, as the window shows them.
class TerminalSearchHost : public SearchHost {
public:
    explicit TerminalSearchHost(LineSink& out) : out_(out), tty_(::isatty(2) != 0) {}
    ~TerminalSearchHost() override
    {
        if (tty_ && drawn_)
            std::fputs("\r\033[K", stderr);
    }
    void LogLine(const std::string& s) override { out_.LogLine(s); }
    void SyncProgress(int step, std::int32_t done, std::int32_t total) override
    {
        if (!tty_ || done <= 0 || done % step != 0)
            return;
        std::fprintf(stderr, "\r%d / %d masks", done, total);
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    LineSink& out_;
    bool tty_;
    bool drawn_ = false;
};

int run(int argc, char** argv)
{
    Options o;
    try {
        o = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "brevold-batch: " << e.what() << "\n\n" << kUsage;
        return 2;
    }

    std::setlocale(LC_ALL, "");
    const char sep = std::localeconv()->decimal_point[0];

    const std::uint32_t seed =
        o.seed ? *o.seed : std::uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937 rng(seed);
    auto ws = std::make_unique<Workspace>();
    const LoadResult load = LoadDataFile(*ws, o.dataFile, o.folds, rng);
    if (!load.ok()) {
        std::cerr << load.message << '\n';
        return 1;
    }

    try {
        if (!o.splitFile.empty())
            applySplit(*ws, o.splitFile, load.stats.objects, o);
        std::string mask = o.mask ? *o.mask : std::string(std::size_t(ws->FAttrCount), '1');
        if (int(mask.size()) != ws->FAttrCount || mask.find_first_not_of("01") != std::string::npos)
            throw UsageError("--mask: expected " + std::to_string(ws->FAttrCount) + " characters of 0 and 1");
        if (!o.saveSplitFile.empty())
            saveSplit(*ws, o.saveSplitFile, load.stats.objects, o.folds);

        StdoutSink out;
        if (o.stats) {
            out.LogLine("Liczba obiektów: " + std::to_string(load.stats.objects));
            out.LogLine("Liczba atrybutów: " + std::to_string(load.stats.attrs));
            out.LogLine("Liczba klas: " + std::to_string(load.stats.classes));
            out.LogLine("Największa klasa: " + std::to_string(load.stats.largest));
            out.LogLine("Najmniejsza klasa: " + std::to_string(load.stats.smallest));
            out.LogLine("");
        }

        RunSettings settings;
        settings.folds = o.folds;
        settings.mask = mask;
        settings.distance = SelectDistance(o.distance, CartesianDistance);
        settings.sep = sep;
        FoldResultList results;
        TerminalObserver observer(o.log, o.folds, ws->FSmallestClass);
        const int K = NormaliseK(o.kText, ws->FSmallestClass);
        if (o.sweep)
            RunKSweep(*ws, results, settings, out, observer);
        else
            RunFixedK(*ws, results, settings, K, out, observer);

        if (o.search != Options::Search::None) {
            // The workers hand their progress and lines over to this thread, which serves them
            // from its event loop while the controller waits.
            int qtArgc = 1;
            QCoreApplication app(qtArgc, argv);
            SearchController controller;
            SearchController::Request request;
            request.kind = o.search == Options::Search::Fixed ? SearchController::Kind::FixedK
                                                              : SearchController::Kind::EveryK;
            request.K = K;
            request.threadBits = o.threadBits;
            request.logging = o.log;
            request.startTime = NowDateTime();
            request.distance = settings.distance;
            request.sep = sep;
            TerminalSearchHost host(out);
            const SearchResult r = controller.Run(*ws, request, host);
            if (r.outcome != SearchResult::Outcome::Finished) {
                std::fflush(stdout);
                std::cerr << r.message << '\n';
                return 1;
            }
        }
    } catch (const UsageError& e) {
        std::cerr << "brevold-batch: " << e.what() << "\n\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << e.what() << '\n';
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return run(argc, argv); }
