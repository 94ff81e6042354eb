#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevold {

// The program's one integer grammar, shared by the K box, class labels, split files and the
// batch tool's options: an optional sign followed by decimal digits and nothing else (no
// blanks, no second sign). Nothing when `text` breaks it or its value lies outside lo..hi.
std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t lo, std::int64_t hi);

} // namespace brevold
