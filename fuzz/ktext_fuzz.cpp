// libFuzzer target over the K box's rule and the integer grammar under it, checked against
// strtoll: a K text is an optional sign and digits within 32 bits, else K is 5.
#include "report/ktext.h"
#include "data/integer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace brevold;

[[noreturn]] void broken(const char* what, const std::string& text)
{
    std::fprintf(stderr, "invariant broken: %s for \"%s\"\n", what, text.c_str());
    std::abort();
}

// The grammar told another way: strtoll takes what is left after one optional sign, which
// must start with a digit (strtoll would skip blanks and take a second sign).
std::optional<long long> reference(const std::string& text)
{
    std::size_t i = text.size() > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i >= text.size() || text[i] < '0' || text[i] > '9' || text.find('\0') != std::string::npos)
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0')
        return std::nullopt;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int smallest = 1 + data[0] % 200;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::optional<long long> ref = reference(text);

    const auto wide = parseInteger(text, LLONG_MIN, LLONG_MAX);
    if (wide != ref)
        broken("parseInteger over 64 bits", text);
    const bool in32 = ref && *ref >= INT32_MIN && *ref <= INT32_MAX;
    const long long K = std::min<long long>(std::max<long long>(in32 ? *ref : 5, 1), smallest);
    if (normaliseK(text, smallest) != K)
        broken("K", text);
    return 0;
}
