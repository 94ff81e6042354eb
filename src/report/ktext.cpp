#include "ktext.h"

#include "data/integer.h"

#include <climits>
#include <cstdint>

namespace brevold {

int normaliseK(const std::string& text, int smallestClass)
{
    // A text that is no 32-bit integer gives 5, as a failed conversion does.
    std::int64_t K = parseInteger(text, INT32_MIN, INT32_MAX).value_or(5);
    if (K < 1)
        K = 1;
    if (K > smallestClass)
        K = smallestClass;
    return int(K);
}

} // namespace brevold
