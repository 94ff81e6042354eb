#pragma once
// Runs the built batch tool as a user would, for the tests that read its output.
#include "hangguard.h"
#include "testutil.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brevold::test {

struct Result {
    int status = -1; // exit status; -1 when killed
    std::string out;
    std::string err;
};

// In a forked child: becomes the batch tool with `args` under the C locale.
[[noreturn]] inline void execBatch(const std::vector<std::string>& args)
{
    ::setenv("LC_ALL", "C", 1);
    std::vector<char*> argv{const_cast<char*>(BREVOLD_BATCH)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(BREVOLD_BATCH, argv.data());
    ::_exit(127);
}

// Starts the batch tool in `cwd` with its standard output to descriptor `out` and standard
// error discarded, and returns at once with its process id.
inline pid_t startBatch(const std::vector<std::string>& args, const std::filesystem::path& cwd, int out)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::dup2(out, 1);
        ::dup2(::open("/dev/null", O_WRONLY), 2);
        execBatch(args);
    }
    return pid;
}

// Runs the batch tool in `cwd` under the C locale. Its standard output goes to `stdoutPath`
// when one is given, else it is read like standard error; `fileSize` limits what it may write
// to a file and `memory` its data segment (0: no limit). Killed after the hang guard's ten
// minutes, so a hang fails the test instead of blocking it.
inline Result runBatch(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       const std::string& stdoutPath = {}, rlim_t fileSize = 0, rlim_t memory = 0)
{
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        const int out = stdoutPath.empty() ? outPipe[1] : ::open(stdoutPath.c_str(), O_WRONLY);
        ::dup2(out, 1);
        ::dup2(errPipe[1], 2);
        if (fileSize > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{fileSize, fileSize};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        if (memory > 0) {
            rlimit r{memory, memory};
            ::setrlimit(RLIMIT_DATA, &r);
        }
        execBatch(args);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    Result r;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + hangGuard(std::chrono::minutes(10));
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, std::size_t(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0)
        ::kill(pid, SIGKILL);
    for (const pollfd& p : fds) {
        if (p.fd >= 0)
            ::close(p.fd);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

inline std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An accuracy as the report writes it.
inline std::string f4(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

// A command line refused before any work: its exit status (2: the options alone are wrong; 1:
// they do not fit the data) and the message after "brevold-batch: ".
struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string message;
};

// Each case run in `cwd`: its status, its message on standard error, nothing on standard output.
inline void expectRefusals(const std::vector<Refusal>& cases, const std::filesystem::path& cwd)
{
    for (const Refusal& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        const Result r = runBatch(c.args, cwd);
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_NE(r.err.find("brevold-batch: " + c.message), std::string::npos) << line << r.err;
        EXPECT_EQ(r.out, "") << line;
    }
}

} // namespace brevold::test
