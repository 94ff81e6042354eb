#pragma once

// The ranks of an MPI job and how they agree: first on their options, then on the outcome of
// every step, so that no rank waits in a collective the others have left, and the job's
// message is printed once, by rank 0.
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

namespace CLI {
class App;
}

namespace brevold {

class Job {
public:
    // Starts MPI. From here on every rank keeps what it writes to std::cerr (the messages of
    // fail and usage) until agree prints it; a rank other than 0 names itself in them.
    Job(int& argc, char**& argv);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    int rank() const { return rank_; }
    int size() const { return size_; }
    int localSize() const { return localSize_; }

    // The worst status of all ranks, on every rank; when it is not 0, rank 0 prints the messages
    // kept by the lowest rank with that status.
    int agree(int status);
    // Rank 0 prints the messages kept by rank `from`; every rank calls it with the same `from`.
    void printKept(int from);

private:
    int rank_ = 0;
    int size_ = 1;
    int localSize_ = 1;
    std::string name_; // the program's name in this rank's messages
    std::ostringstream kept_;
    std::streambuf* saved_ = nullptr;
};

// How a rank's parse of its options ended. A refusal's message is kept as usage() wrote it.
enum class ParseOutcome : std::int32_t { Ok, Help, Version, Refused };

// The one collective every rank makes first: each rank's outcome and a checksum of the options
// it parsed. The job ends on every rank when a rank refused its options (its message, status 2),
// asked for help or the version (printed, status 0), or parsed other options than rank 0
// (--threads aside; status 2); rank 0 prints it. Nothing when every rank runs.
std::optional<int> agreeOnOptions(Job& job, CLI::App& app, ParseOutcome mine);

} // namespace brevold
