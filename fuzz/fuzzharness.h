#pragma once
// What the reader targets share: a failed invariant ends the run, and each input becomes a
// file in memory that the readers open by path like any other.
#include "data/workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace brevold::fuzz {

[[noreturn]] inline void broken(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "invariant broken: %s (%s)\n", what, detail.c_str());
    std::abort();
}

struct Harness {
    explicit Harness(const char* name) : ws(std::make_unique<Workspace>()), rng(1)
    {
        fd = memfd_create(name, 0);
        if (fd < 0)
            std::abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    // The file's bytes become `data`.
    void hold(const std::uint8_t* data, std::size_t size) const
    {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
            std::abort();
    }
    std::unique_ptr<Workspace> ws;
    std::mt19937 rng;
    int fd;
    std::string path;
};

} // namespace brevold::fuzz
