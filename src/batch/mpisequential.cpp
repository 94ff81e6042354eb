/*
 * Runs the two long evaluations over all MPI ranks, so that every process walks through the same
 * calls and only the scoring is divided. In a sequential search each step's masks are split into
 * contiguous shares, scored locally and gathered on every rank, so all ranks see the same scores
 * and take the same next step. In a nested cross-validation the outer folds are split instead, and
 * their results travel to rank 0 as flat rows of doubles. The gatherings are collective: a rank
 * that left early would keep the others waiting, so failures are held back and agreed on first.
 * Reporting is done on rank 0 alone.
 */
#include "mpisequential.h"

#include "nested.h"
#include "report/clock.h"
#include "sequentialbatch.h"

#include <mpi.h>

#include <cmath>
#include <exception>
#include <new>

namespace brevold {

namespace {

// The first of `n` items that rank r takes: contiguous shares in rank order.
std::size_t shareStart(std::size_t n, int r, int ranks)
{
    // The product is formed in 64 bits before dividing, so it does not overflow int. Ten items on
    // 4 ranks start at 0, 2, 5 and 7, and r = ranks gives 10, the end of the last share.
    return std::size_t((unsigned long long)n * unsigned(r) / unsigned(ranks));
}

// Every rank's doubles gathered on rank 0 in rank order; empty elsewhere.
std::vector<double> gatherOnRank0(const Job& job, const std::vector<double>& mine)
{
    const int count = int(mine.size());
    std::vector<int> counts(static_cast<std::size_t>(job.size())), offsets(counts.size());
    // The lengths go first, because rank 0 cannot otherwise know how much each rank will send.
    MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int total = 0;
    for (std::size_t r = 0; r < counts.size(); ++r)
        offsets[r] = total, total += counts[r];
    std::vector<double> all(static_cast<std::size_t>(job.rank() == 0 ? total : 0));
    MPI_Gatherv(mine.data(), count, MPI_DOUBLE, all.data(), counts.data(), offsets.data(), MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
    return all;
}

// The status of `work` on this rank, its failure's message kept; a failure on another rank
// is that rank's to report.
template <typename Work>
int rankStatus(const BatchOptions& o, Work work)
{
    // FailedOnAnotherRank derives from std::runtime_error, so its handler must precede the one for
    // std::exception. It yields status 0 although the work was cut short, so callers must pass the
    // status through job.agree before they use any result.
    try {
        work();
    } catch (const FailedOnAnotherRank&) {
    } catch (const std::bad_alloc&) {
        return fail(o.dataFile, kOutOfMemoryText);
    } catch (const std::exception& e) {
        return fail(o.dataFile, e.what());
    }
    return 0;
}

// A score as it travels: accuracy, K, whether it has a deviation, the deviation.
constexpr std::size_t kScoreWords = 4;

} // namespace

RankScores::RankScores(const Job& job, const ScorerSource& source, int threads) : job_(job), local_(source, threads)
{
}

// Every rank must call this with the same masks in the same order, since each works out the
// others' shares from the list alone. With fewer masks than ranks some shares are empty, yet those
// ranks still send their flag word.
std::vector<SubsetScore> RankScores::scoreAll(const std::vector<std::string>& masks)
{
    const std::size_t n = masks.size();
    const int ranks = job_.size();
    const std::size_t first = shareStart(n, job_.rank(), ranks);
    const std::size_t end = shareStart(n, job_.rank() + 1, ranks);
    // The counts are known on every rank, so one gathering carries the scores and the failures.
    std::vector<double> mine(1 + kScoreWords * (end - first), 0.0);
    // The exception is kept, not thrown on, until the gathering is over: leaving here would strand
    // the other ranks in MPI_Allgatherv. `mine` already has its full length, so a failed share
    // still matches the count the others expect.
    std::exception_ptr error;
    try {
        const std::vector<SubsetScore> scored = local_.scoreAll(
            std::vector<std::string>(masks.begin() + std::ptrdiff_t(first), masks.begin() + std::ptrdiff_t(end)));
        for (std::size_t i = 0; i < scored.size(); ++i) {
            double* w = &mine[1 + kScoreWords * i];
            w[0] = scored[i].acc;
            w[1] = double(scored[i].K);
            w[2] = scored[i].sd ? 1.0 : 0.0;
            w[3] = scored[i].sd.value_or(0.0);
        }
    } catch (...) {
        error = std::current_exception();
        mine[0] = 1.0;
    }
    std::vector<int> counts(static_cast<std::size_t>(ranks)), offsets(static_cast<std::size_t>(ranks));
    int total = 0;
    for (int r = 0; r < ranks; ++r) {
        // One flag word, then four words a score. Ten masks on 4 ranks give counts 9, 13, 9, 13
        // and offsets 0, 9, 22, 31, 44 words in all.
        counts[std::size_t(r)] = int(1 + kScoreWords * (shareStart(n, r + 1, ranks) - shareStart(n, r, ranks)));
        offsets[std::size_t(r)] = total;
        total += counts[std::size_t(r)];
    }
    std::vector<double> all(static_cast<std::size_t>(total));
    MPI_Allgatherv(mine.data(), int(mine.size()), MPI_DOUBLE, all.data(), counts.data(), offsets.data(), MPI_DOUBLE,
                   MPI_COMM_WORLD);
    std::vector<SubsetScore> out;
    out.reserve(n);
    for (int r = 0; r < ranks; ++r) {
        const double* w = &all[std::size_t(offsets[std::size_t(r)])];
        // All ranks scan the same gathered data from rank 0 upwards, so they stop at the same
        // failing rank. Only that rank has the real exception to rethrow.
        if (w[0] != 0.0) {
            if (r == job_.rank())
                std::rethrow_exception(error);
            throw FailedOnAnotherRank();
        }
        for (std::size_t i = 0; i < (std::size_t(counts[std::size_t(r)]) - 1) / kScoreWords; ++i) {
            const double* s = w + 1 + kScoreWords * i;
            SubsetScore score{s[0], int(s[1]), std::nullopt};
            if (s[2] != 0.0)
                score.sd = s[3];
            out.push_back(score);
        }
    }
    return out;
}

int sequentialOverRanks(Job& job, const BatchOptions& o, const Prepared& p, const SearchPlan& plan, int threads,
                        Report& report, BatchResults& results, TopInput& input)
{
    const double startTime = nowDateTime();
    std::optional<SequentialResult> found;
    int queries = 0;
    // `found` and `queries` are set inside the work but read after it; the scorers themselves end
    // with the lambda.
    const int status = rankStatus(o, [&] {
        const std::unique_ptr<ScorerSource> scores = sequentialScores(o, p, plan);
        queries = scores->queries();
        RankScores ranked(job, *scores, threads);
        found = runSequential(p.ws->FAttrCount, sequentialSettings(o, p), ranked);
    });
    // Reached by every rank, failed or not. A rank stopped by another's failure has status 0 and
    // an empty `found`, so `found` may be read only after this agreement.
    if (const int s = job.agree(status))
        return s;
    if (job.rank() != 0)
        return 0;
    try {
        input = reportSequential(report, o, p, std::move(*found), queries, startTime, results);
    } catch (const OutputError& e) {
        return fail("standard output", e.what());
    }
    return 0;
}

namespace {

// One choice as it travels: its mask's length, its mask's characters (up to `attrs`), K,
// inner and outer accuracy.
void packChoice(std::vector<double>& out, const NestedChoice& c, int attrs)
{
    // Every choice takes attrs + 4 words, short masks being padded with zeros. With 3 attributes
    // the mask "101" travels as 3, 49, 48, 49, then K, inner and outer.
    out.push_back(double(c.mask.size()));
    for (int a = 0; a < attrs; ++a)
        out.push_back(std::size_t(a) < c.mask.size() ? double(c.mask[std::size_t(a)]) : 0.0);
    out.push_back(double(c.K));
    out.push_back(c.inner);
    out.push_back(c.outer);
}

// Reads in the order packChoice writes and moves `w` past the whole choice, padding included, so
// the next one can be read straight after.
NestedChoice unpackChoice(const double*& w, int attrs)
{
    NestedChoice c;
    const auto length = std::size_t(*w++);
    for (int a = 0; a < attrs; ++a, ++w)
        if (std::size_t(a) < length)
            c.mask.push_back(char(*w));
    c.K = int(*w++);
    c.inner = *w++;
    c.outer = *w++;
    return c;
}

} // namespace

int nestedOverRanks(Job& job, const BatchOptions& o, const Prepared& p, const SearchPlan& plan, Report& report,
                    BatchResults& results)
{
    const int attrs = p.ws->FAttrCount;
    // Shares count from 0 and folds from 1, hence the loop from first + 1 to end. Five folds on 2
    // ranks give folds 1 and 2 to rank 0, and 3 to 5 to rank 1.
    const auto first = int(shareStart(std::size_t(o.nested), job.rank(), job.size()));
    const auto end = int(shareStart(std::size_t(o.nested), job.rank() + 1, job.size()));
    std::optional<NestedRun> run;
    std::vector<double> mine;
    const int status = rankStatus(o, [&] {
        // Built on every rank, even one without folds: each deals the same outer split for itself,
        // and rank 0 needs the run again for the results.
        run.emplace(o, p, plan);
        for (int f = first + 1; f <= end; ++f) {
            const NestedFold fold = run->fold(f);
            mine.push_back(fold.parsimonious ? 1.0 : 0.0);
            packChoice(mine, fold.best, attrs);
            // An absent pick is still packed, as an empty choice, to keep each fold's record at 1
            // + 2 * (attrs + 4) words; the flag before it tells the two cases apart.
            packChoice(mine, fold.parsimonious.value_or(NestedChoice{}), attrs);
        }
    });
    // The lowest failing rank holds the lowest failing fold, the one a single process meets.
    if (const int s = job.agree(status))
        return s;
    const std::vector<double> all = gatherOnRank0(job, mine);
    if (job.rank() != 0)
        return 0;
    std::vector<NestedFold> folds;
    // The loop ends only when `w` lands exactly on the end, so packing and unpacking must agree on
    // the record's length. Rank order over contiguous shares leaves the folds in ascending order.
    for (const double* w = all.data(); w != all.data() + all.size();) {
        const bool parsimonious = *w++ != 0.0;
        NestedFold fold;
        fold.best = unpackChoice(w, attrs);
        const NestedChoice pick = unpackChoice(w, attrs);
        if (parsimonious)
            fold.parsimonious = pick;
        folds.push_back(std::move(fold));
    }
    try {
        results.nested = run->results(std::move(folds));
        reportNested(report, *results.nested, p.names.attributes);
    } catch (const OutputError& e) {
        return fail("standard output", e.what());
    }
    return 0;
}

} // namespace brevold
