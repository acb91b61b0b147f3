#include "app/term/grapheme.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "core/text/text.hpp"

namespace orvane::term {
namespace {

bool is_regional_indicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// Decodes the scalar at `pos`; `ok` is false for an invalid byte (which is
// consumed alone) and for control characters, which must stand alone too.
char32_t read_scalar(std::string_view s, size_t& pos, bool& ok) {
    size_t start = pos;
    char32_t cp = text::next_scalar(s, pos);
    bool invalid = cp == U'\uFFFD' && s.substr(start, pos - start) != text::kReplacement;
    ok = !invalid && !text::is_control(cp);
    return cp;
}

int width_of(char32_t cp) { return is_regional_indicator(cp) ? 2 : text::scalar_width(cp); }

}  // namespace

bool GraphemeReader::next(std::string_view& cluster, int& width) {
    skip_format_controls();
    if (pos_ >= text_.size()) return false;
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c < 0x80) {
        if (c < 0x20 || c == 0x7F) {
            ++pos_;
            cluster = text::kReplacement;
            width = 1;
            return true;
        }
        // Printable ASCII followed by ASCII (or the end) is always a cluster
        // of its own; anything else may combine and takes the full path.
        if (pos_ + 1 == text_.size() || static_cast<unsigned char>(text_[pos_ + 1]) < 0x80) {
            cluster = text_.substr(pos_, 1);
            ++pos_;
            width = 1;
            return true;
        }
    }
    size_t start = pos_;
    bool ok = true;
    char32_t cp = read_scalar(text_, pos_, ok);
    if (!ok) {
        cluster = text::kReplacement;
        width = 1;
        return true;
    }
    width = width_of(cp);
    utf8proc_int32_t state = 0;
    auto prev = static_cast<utf8proc_int32_t>(cp);
    while (pos_ < text_.size()) {
        size_t at = pos_;
        bool next_ok = true;
        char32_t next_cp = read_scalar(text_, at, next_ok);
        auto n = static_cast<utf8proc_int32_t>(next_cp);
        if (!next_ok || text::is_format_control(next_cp) ||
            utf8proc_grapheme_break_stateful(prev, n, &state))
            break;
        width = std::max(width, width_of(next_cp));
        prev = n;
        pos_ = at;
    }
    cluster = text_.substr(start, pos_ - start);
    width = std::min(width, 2);
    return true;
}

void GraphemeReader::skip_format_controls() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) >= 0x80) {
        size_t at = pos_;
        if (!text::is_format_control(text::next_scalar(text_, at))) return;
        pos_ = at;
    }
}

int cell_width(std::string_view text) {
    GraphemeReader reader(text);
    std::string_view cluster;
    int width = 0, total = 0;
    while (reader.next(cluster, width)) total += width;
    return total;
}

}  // namespace orvane::term
