#pragma once

#include "slotrunner.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace brevold {

// What the drive loop looks at between waits: masks done, whether any slot still runs, whether
// one has failed. Those of this process, or of every process of a job once reduced.
struct DriveCounts {
    std::int64_t done = 0;
    bool running = false;
    bool failed = false;
};

// What a drive shows of itself and what it is told from outside. Called on the driving thread.
class DriveObserver {
public:
    virtual ~DriveObserver() = default;
    // After each look: `done` of `total` masks, `since` of them done before the run started,
    // `seconds` since it started.
    virtual void progress(std::int64_t done, std::int64_t total, std::int64_t since, double seconds)
    {
        (void)done, (void)total, (void)since, (void)seconds;
    }
    // The loop has ended; the threads have been joined.
    virtual void ended() {}
    // A failure of the caller's own that has stopped the runner (its lines could not be
    // written): the drive ends without its last save.
    virtual bool failed() const { return false; }
};

struct DriveSettings {
    int threads = 1;
    std::string checkpoint;       // saved to every checkpointSeconds and at the end, when not empty
    double checkpointSeconds = 5;
    std::chrono::milliseconds lookEvery{200};
};

// The work of a driven walk's blocks (SearchEngine's blockSeconds): about ten seconds when it
// shows progress, else as long as the evaluator takes them. A checkpoint holds the masks done
// by the last whole block, so a stop loses at most a block's work.
double driveBlockSeconds(bool progress);

struct DriveOutcome {
    enum class Kind {
        Finished,         // every slot ran through, or the job stopped it without a failure here
        Stopped,          // the observer's failure stopped it
        Failed,           // a thread could not start or a slot failed: message
        CheckpointFailed, // a save failed: message
    };
    Kind kind = Kind::Finished;
    std::string message;
};

// The reduction of one look over the processes of a job; every process calls it at every look,
// the same number of times. Alone, a process's counts are the job's.
using DriveReduce = std::function<DriveCounts(const DriveCounts& mine)>;

// The one drive loop of a runner: starts its threads, waits for its slots, saves the
// checkpoint, shows the progress, stops every slot once one fails anywhere (a failed save
// too), and joins. A thread that cannot start fails the run but the loop still takes part in
// the reduction, so that a job's processes end together.
DriveOutcome driveSearch(SlotRunner& runner, const DriveSettings& settings, DriveObserver& observer,
                         const DriveReduce& reduce = {});

} // namespace brevold
