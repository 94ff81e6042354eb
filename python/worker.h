#pragma once

// Work run without the GIL, with Ctrl+C and a progress callback served beside it.
#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>

namespace brevold::python {

// Runs `work` on the calling thread with the GIL released. Meanwhile a watcher thread sets
// `stop` when SIGINT arrives (seen through signal.set_wakeup_fd, on the main thread only) and,
// at most ten times a second, calls `progress` (when given) with the GIL. After `work`
// returns, a pending signal's Python handler runs (KeyboardInterrupt is raised), then an
// exception from `progress` (which also set `stop`) is raised; a stop without either throws
// std::runtime_error, as `work` ended early; else what `work` threw is thrown again. The
// caller holds the GIL.
void runWithoutGil(const std::function<void()>& work, std::atomic<bool>& stop,
                   const std::function<void()>& progress = {});

} // namespace brevold::python
