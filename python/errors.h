#pragma once

#include <string>

namespace brevold::python {

// Raises brevold.DataError for refused data: "PATH: MESSAGE" (MESSAGE alone without a path),
// its place also as the exception's path, line and column. Throws pybind11::error_already_set.
[[noreturn]] void raiseDataError(const std::string& path, const std::string& message, int line = 0, int column = 0);

} // namespace brevold::python
