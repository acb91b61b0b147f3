#pragma once
// Splits text into the clusters that fill terminal cells, replacing what must
// not reach the terminal: every control character (C0, DEL, C1, ESC) and every
// invalid UTF-8 byte becomes its own U+FFFD cluster of width 1, and format
// controls (text::is_format_control: bidi overrides, zero-width spaces) are
// left out, as text::sanitize leaves them out.

#include <string_view>

namespace orvane::term {

class GraphemeReader {
public:
    explicit GraphemeReader(std::string_view text) : text_(text) {}

    // The next cluster and its width in cells (0 for a cluster of only
    // zero-width characters, 1, or 2 for wide characters and flags). Returns
    // false at the end. `cluster` points into the text or at text::kReplacement.
    bool next(std::string_view& cluster, int& width);

private:
    void skip_format_controls();

    std::string_view text_;
    size_t pos_ = 0;
};

// Cells taken by the text as drawn (after replacement).
int cell_width(std::string_view text);

}  // namespace orvane::term
