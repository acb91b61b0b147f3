/*
 * Builds the position and reason parts of JSON error messages, one by counting newlines up to an
 * offset, the other by cutting the prefix off the parser's text.
 */
#include "core/catalog/json_position.hpp"

#include <algorithm>

namespace orvane::catalog {

std::string at(std::string_view input, size_t pos) {
    pos = std::min(pos, input.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < pos; ++i) {
        if (input[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(pos - line_start);
}

std::string describe_parse_error(std::string_view what) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: <detail>"
    auto column = what.find("column ");
    if (column != std::string_view::npos) {
        auto colon = what.find(": ", column);
        if (colon != std::string_view::npos) return std::string(what.substr(colon + 2));
    }
    // Without a position, only the bracketed id is dropped.
    auto bracket = what.find("] ");
    if (bracket != std::string_view::npos) return std::string(what.substr(bracket + 2));
    return std::string(what);
}

}  // namespace orvane::catalog
