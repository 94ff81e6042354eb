/*
 * Maps instruction set names to the simd layer's values and back, to list the supported sets and
 * to force one by name.
 */
#include "variants.h"

#include "kernels/simd.h"

#include <stdexcept>

namespace brevold::variants {

std::vector<std::string> runnable()
{
    std::vector<std::string> names;
    for (simd::Isa isa : simd::supported())
        names.emplace_back(simd::isaName(isa));
    return names;
}

struct Scoped::Forced {
    explicit Forced(simd::Isa isa) : scope(isa) {}
    simd::ScopedIsa scope;
};

// The search covers only supported sets, so a real but unsupported name also throws, with nothing
// forced.
Scoped::Scoped(const std::string& name)
{
    for (simd::Isa isa : simd::supported()) {
        if (name == simd::isaName(isa)) {
            forced_ = std::make_unique<Forced>(isa);
            return;
        }
    }
    throw std::invalid_argument("instruction set not runnable here: " + name);
}

// Defined here because unique_ptr needs the complete Forced to delete it.
Scoped::~Scoped() = default;

} // namespace brevold::variants
