#pragma once

#include <optional>
#include <string>
#include <vector>

// Encodes UTF-8 text in Windows-1250, the Central European code page that holds every Polish
// letter of the reports. A character the code page lacks becomes its transliteration or "?".
std::string toWindows1250(const std::string& utf8);

// Writes `lines` (UTF-8) to `path` in Windows-1250, each line followed by CR LF, replacing the
// file if it exists; a failure leaves an existing file as it was. Returns the system's reason,
// a sentence with its full stop, when the file cannot be written.
std::optional<std::string> writeLogFile(const std::string& path, const std::vector<std::string>& lines);
