#pragma once

#include <memory>
#include <string>
#include <vector>

namespace brevold::variants {

// The instruction sets ("sse2", "avx2", "avx512") whose variants of the fast evaluation this
// build holds and this processor runs, widest first.
std::vector<std::string> runnable();

// Forces the named set's variants on this thread for the object's life: evaluators built
// meanwhile run them, so tests and benchmarks can reach every variant. The set in force before
// comes back at its end. Throws std::invalid_argument for a set not in runnable().
class Scoped {
public:
    explicit Scoped(const std::string& name);
    ~Scoped();
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    struct Forced;
    std::unique_ptr<Forced> forced_;
};

} // namespace brevold::variants
