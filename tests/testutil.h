#pragma once

#include "report/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace brevold::test {

// Collects report lines.
class VectorSink : public LineSink {
public:
    void LogLine(const std::string& s) override { lines.push_back(s); }
    std::vector<std::string> lines;
};

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "brevold-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to a file of that name and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const auto p = path_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

private:
    std::filesystem::path path_;
};

// Path of a real data set beside the project, or of the project's own sample of that name in
// examples/ where the real one is absent; empty when neither is there.
inline std::string realData(const std::string& name)
{
    for (const std::string dir : {BREVOLD_DATA_DIR, BREVOLD_EXAMPLES_DIR}) {
        const std::string p = dir + "/" + name;
        if (std::filesystem::exists(p))
            return p;
    }
    return {};
}

#define BREVOLD_REQUIRE_DATA(var, name)                                                   \
    const std::string var = ::brevold::test::realData(name);                              \
    if (var.empty())                                                                      \
    FAIL() << name << " is neither in " << BREVOLD_DATA_DIR << " nor in " << BREVOLD_EXAMPLES_DIR

} // namespace brevold::test
