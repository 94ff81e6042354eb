/*
 * Parses a signed decimal integer by checking the grammar by hand, then leaving the conversion and
 * overflow to from_chars.
 */
#include "integer.h"

#include <charconv>

namespace brevold {

std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t lo, std::int64_t hi)
{
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // from_chars takes a minus but no plus; the digits alone are checked above.
    if (text.front() == '+')
        text.remove_prefix(1);
    std::int64_t v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // A value too large for 64 bits comes back as an error in `ec`, so it is refused like one
    // outside lo..hi.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

} // namespace brevold
