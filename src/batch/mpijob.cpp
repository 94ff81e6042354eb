#include "mpijob.h"

#include "batchcommon.h"

#include <CLI/CLI.hpp>
#include <mpi.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace brevold {

namespace {

const int kMessageTag = 1;

// A checksum of the options as parsed: each given option's name and values, in the order the
// program defines them, so that two spellings of one option line (--k=3, --k 3) agree. Each
// rank may run its own number of threads: the search does not depend on it.
std::uint64_t optionsChecksum(const CLI::App& app)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&h](const std::string& s) {
        // The added NUL ends each string, so "ab","c" and "a","bc" hash differently.
        for (const char c : s + '\0')
            h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    };
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() == 0 || option->get_name() == "--threads")
            continue;
        add(option->get_name());
        add(std::to_string(option->count()));
        for (const std::string& value : option->results())
            add(value);
    }
    return h;
}

// Help and version go to standard output; a failed write is an error too.
int print(const std::string& text)
{
    // Straight to standard error: std::cerr is kept until the ranks agree.
    if (const auto reason = printOnStdout(text)) {
        std::fprintf(stderr, "%s: standard output: %s\n", programName, reason->c_str());
        return 1;
    }
    return 0;
}

} // namespace

Job::Job(int& argc, char**& argv)
{
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
    MPI_Comm local;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local);
    MPI_Comm_size(local, &localSize_);
    MPI_Comm_free(&local);
    // programName points into name_ from here on, so it is valid only while this Job lives.
    name_ = rank_ == 0 ? std::string(programName) : std::string(programName) + ": rank " + std::to_string(rank_);
    programName = name_.c_str();
    saved_ = std::cerr.rdbuf(kept_.rdbuf());
}

Job::~Job()
{
    // std::cerr outlives kept_, so it must get its own buffer back before the members are
    // destroyed.
    std::cerr.rdbuf(saved_);
    MPI_Finalize();
}

void Job::printKept(int from)
{
    std::string text = from == rank_ ? kept_.str() : std::string();
    if (from != 0 && rank_ == from) {
        MPI_Send(text.data(), int(text.size()), MPI_CHAR, 0, kMessageTag, MPI_COMM_WORLD);
    } else if (from != 0 && rank_ == 0) {
        MPI_Status status;
        // The receiver doesn't know the length; the probe reads it from the waiting message so
        // text can be sized first.
        MPI_Probe(from, kMessageTag, MPI_COMM_WORLD, &status);
        int length = 0;
        MPI_Get_count(&status, MPI_CHAR, &length);
        text.resize(std::size_t(length));
        MPI_Recv(text.data(), length, MPI_CHAR, from, kMessageTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }
    if (rank_ == 0) {
        std::fflush(stdout);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

int Job::agree(int status)
{
    int worst = 0;
    MPI_Allreduce(&status, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (worst == 0)
        return 0;
    // size_ is above every rank, so ranks without the worst status drop out of the minimum.
    // Statuses 0, 2, 1, 2 give 4, 1, 4, 3, and rank 1 is chosen.
    const int mine = status == worst ? rank_ : size_;
    int first = 0;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    printKept(first);
    return worst;
}

std::optional<int> agreeOnOptions(Job& job, CLI::App& app, ParseOutcome mine)
{
    // Records travel as raw bytes; unused fills the gap before the 8-byte checksum, so no
    // indeterminate padding is sent.
    struct Record {
        std::int32_t outcome;
        std::int32_t unused;
        std::uint64_t checksum;
    };
    const Record record{std::int32_t(mine), 0, mine == ParseOutcome::Ok ? optionsChecksum(app) : 0};
    std::vector<Record> all(std::size_t(job.size()));
    MPI_Allgather(&record, sizeof record, MPI_BYTE, all.data(), sizeof record, MPI_BYTE, MPI_COMM_WORLD);

    auto firstRank = [&all](auto test) {
        for (std::size_t r = 0; r < all.size(); ++r)
            if (test(all[r]))
                return int(r);
        return -1;
    };
    auto is = [](ParseOutcome o) { return [o](const Record& r) { return r.outcome == std::int32_t(o); }; };
    // Refusals are tested first, so one outranks another rank's help or version request.
    if (const int r = firstRank(is(ParseOutcome::Refused)); r >= 0) {
        job.printKept(r);
        return 2;
    }
    // Every rank has the same help and version: rank 0 prints its own.
    if (const int r = firstRank(is(ParseOutcome::Help)); r >= 0)
        return job.rank() == 0 ? print(app.help()) : 0;
    if (const int r = firstRank(is(ParseOutcome::Version)); r >= 0)
        return job.rank() == 0 ? print(app.version() + "\n") : 0;
    // Every outcome is Ok by now, so all checksums are real ones.
    const int other = firstRank([&all](const Record& r) { return r.checksum != all[0].checksum; });
    if (other < 0)
        return std::nullopt;
    if (job.rank() == 0)
        std::cerr << programName << ": rank " << other
                  << ": given other options than rank 0; every rank of a job takes the same options\n";
    job.printKept(0);
    return 2;
}

} // namespace brevold
