#pragma once

#include <string>

namespace brevold {

// The K box's text as a K, as the window and the batch tools' --k take it: an optional sign and
// decimal digits within the 32-bit range, else 5; then raised to 1 and lowered to smallestClass.
int normaliseK(const std::string& text, int smallestClass);

} // namespace brevold
