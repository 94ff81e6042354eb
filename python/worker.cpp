#include "worker.h"

#include <chrono>
#include <csignal>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace py = pybind11;

namespace brevold::python {

namespace {

// A pipe that receives the number of each signal Python's handler sees, while it lives; the
// wakeup descriptor it replaces gets them too and is set again at the end. Nothing is set off
// the main thread, where Python takes no wakeup descriptor.
class SignalPipe {
public:
    SignalPipe()
    {
        const py::module_ threading = py::module_::import("threading");
        if (!threading.attr("current_thread")().is(threading.attr("main_thread")()) || ::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0)
            return;
        signal_ = py::module_::import("signal");
        previous_ = signal_.attr("set_wakeup_fd")(fds_[1], py::arg("warn_on_full_buffer") = false).cast<int>();
    }
    ~SignalPipe()
    {
        if (signal_)
            signal_.attr("set_wakeup_fd")(previous_);
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // Waits up to `ms` for signals; true when SIGINT was among them.
    bool interrupted(int ms) const
    {
        if (!signal_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return false;
        }
        pollfd p{fds_[0], POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        unsigned char numbers[64];
        bool sigint = false;
        for (ssize_t n; (n = ::read(fds_[0], numbers, sizeof numbers)) > 0;) {
            if (previous_ >= 0)
                (void)!::write(previous_, numbers, std::size_t(n));
            for (ssize_t i = 0; i < n; ++i)
                sigint = sigint || numbers[i] == SIGINT;
        }
        return sigint;
    }

private:
    int fds_[2] = {-1, -1};
    py::object signal_;
    int previous_ = -1;
};

} // namespace

void runWithoutGil(const std::function<void()>& work, std::atomic<bool>& stop, const std::function<void()>& progress)
{
    const SignalPipe signals;
    std::atomic<bool> done = false;
    std::optional<py::error_already_set> raised;
    std::exception_ptr failure;
    {
        py::gil_scoped_release released;
        std::thread watcher([&] {
            using Clock = std::chrono::steady_clock;
            auto last = Clock::now();
            while (!done) {
                if (signals.interrupted(50))
                    stop = true;
                if (!progress || raised || done || Clock::now() - last < std::chrono::milliseconds(100))
                    continue;
                last = Clock::now();
                py::gil_scoped_acquire held;
                try {
                    progress();
                } catch (py::error_already_set& e) {
                    raised = std::move(e);
                    stop = true;
                }
            }
        });
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        watcher.join();
    }
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
    if (raised)
        throw std::move(*raised);
    if (stop) // a SIGINT handler of the caller's own that raised nothing: the result is not whole
        throw std::runtime_error("stopped by SIGINT before its end");
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace brevold::python
