#pragma once

#include "data/files.h"
#include "searchengine.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevold {

// A checkpoint that cannot be taken up: what() says why, `line` where (0: the whole file).
class CheckpointError : public std::runtime_error {
public:
    CheckpointError(const std::string& message, int line) : std::runtime_error(message), line(line) {}
    int line;
};

// A checkpoint of other slots than those resumed: first..end-1 are the checkpoint's.
class CheckpointSlotsError : public CheckpointError {
public:
    CheckpointSlotsError(const std::string& message, int first, int end)
        : CheckpointError(message, 0), first(first), end(end)
    {
    }
    int first;
    int end;
};

// Where the slots first..end-1 of a search stood: the text a killed search resumes from.
// Accuracies are written in hexadecimal floating point, so a resumed slot keeps its best bits.
// Every line ends in a checksum of the text up to it, and a line "end" closes the text.
struct Checkpoint {
    std::uint64_t checksum = 0; // searchChecksum of the search, with the engine's slot bits
    int slotBits = 0;
    int first = 0;
    int end = 0;
    std::vector<SlotState> states; // end - first of them
    // A search that keeps ranks: a line "ranked" after "slots", and each slot line followed by
    // "top COUNT HELD SIZES", the slot's ranked results, then its best per size held, each as
    // accuracy, K and mask (a size first).
    bool ranked = false;
    std::vector<int> slotLines{}; // as parsed: the line of each slot's own line

    std::string format() const;
    // Each line of `plain` followed by its checksum, as format() writes them.
    static std::string seal(const std::string& plain);
    // Throws CheckpointError for a text that is not a checkpoint.
    static Checkpoint parse(const std::string& text);
    // The largest text a checkpoint of `slotCount` slots of masks of `attrs` attributes can have.
    // `ranks`: the ranked results a slot can hold (its top and one per size), or 0.
    static std::size_t sizeLimit(int slotCount, int attrs, int ranks = 0);
};

// The checksum a checkpoint of this engine's search carries.
std::uint64_t checkpointChecksum(const SearchEngine& engine);

// The states to start slots first..end-1 from: those of the checkpoint at `path` where it
// exists, else fresh ones. Throws FileError, CheckpointError, also for a checkpoint of another
// search ("other data, split, options or slot count"), of other slots, or holding a state no
// walk of this search leaves (a position past the slot, a mask not among the slot's masks
// already walked, an accuracy or K the search cannot have given), or a kept result the
// search, evaluating its mask again, does not give: every slot's best, ranked results and
// best of each size (at most top + attributes + 2 evaluations a slot, the slots shared by
// `threads` threads).
std::vector<SlotState> resumeStates(const std::string& path, const SearchEngine& engine, int first, int end,
                                    int threads = 1);

// A checkpoint taken for one search, held until the search has saved it for the last time.
struct CheckpointClaim {
    // The lock of FILE.lock beside the checkpoint (beside the file a link names). The
    // checkpoint itself cannot carry the lock: every save renames a new file over it, and a
    // lock stays with the file it was taken on, no longer named FILE.
    FileLock lock;
    std::vector<SlotState> states; // as resumeStates gives them
};

// Claims the checkpoint at `path` for slots first..end-1 of this engine's search, before the
// search starts: refuses a checkpoint another search holds ("in use by another search"), one
// that cannot be saved there (a new file is tried in its folder), and what resumeStates
// refuses (its results evaluated again on `threads` threads). Throws FileError, CheckpointError.
CheckpointClaim claimCheckpoint(const std::string& path, const SearchEngine& engine, int first, int end,
                                int threads = 1);

// Writes the checkpoint of slots first..end-1 in `states` to `path` (a temporary file, flushed
// and renamed). Returns the reason when it could not.
std::optional<std::string> saveCheckpoint(const std::string& path, const SearchEngine& engine, int first,
                                          int end, const std::vector<SlotState>& states);

} // namespace brevold
