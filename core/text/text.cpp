#include "core/text/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvane::text {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
// When invalid, `bad` receives how many bytes form the maximal invalid prefix
// (at least 1), so that one U+FFFD replaces them as a unit.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    bad = 1;
    if (c < 0x80) return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        unsigned char b = byte(i + k);
        unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0;
        bad = k + 1;
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    // Directory replies of tens of megabytes are checked whole before
    // decoding, and are mostly ASCII: 32 bytes at a time while no byte has
    // its top bit set.
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    for (size_t i = 0; i < s.size();) {
        if (i + 32 <= s.size()) {
            uint64_t words[4];
            std::memcpy(words, s.data() + i, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) == 0) {
                i += 32;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 1;
        size_t n = utf8_sequence(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string_view utf8_prefix(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t bad = 1;
        size_t n = utf8_sequence(bytes, i, bad);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            i += bad;
        }
    }
    return out;
}

char32_t next_scalar(std::string_view s, size_t& pos) {
    // ASCII, most of what passes here, is its own scalar.
    if (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80)
        return static_cast<char32_t>(s[pos++]);
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                              static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
    if (n <= 0) {
        ++pos;
        return U'\uFFFD';
    }
    pos += static_cast<size_t>(n);
    return static_cast<char32_t>(cp);
}

std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) out.push_back(next_scalar(s, pos));
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF are not scalars: write U+FFFD.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = U'\uFFFD';
    if (cp < 0x80) {  // most of what the decoders write
        out.push_back(static_cast<char>(cp));
        return;
    }
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

std::string to_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {  // ASCII fast path
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
            ++pos;
            continue;
        }
        size_t start = pos;
        char32_t cp = next_scalar(s, pos);
        char32_t lower = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
        if (lower == cp && cp != U'\uFFFD') {
            out.append(s.substr(start, pos - start));
        } else {
            append_utf8(out, lower);
        }
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool is_alphabetic(char32_t cp) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_NL: return true;
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
            // Combining vowel signs of Indic and similar scripts are
            // Alphabetic in Unicode's derived property.
            return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->combining_class == 0;
        default: return false;
    }
}

bool is_numeric(char32_t cp) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO: return true;
        default: return false;
    }
}

bool is_alnum(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

bool is_whitespace(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t pos = begin;
        if (!is_whitespace(next_scalar(s, pos))) break;
        begin = pos;
    }
    size_t end = begin;
    for (size_t pos = begin; pos < s.size();) {
        if (!is_whitespace(next_scalar(s, pos))) end = pos;
    }
    return s.substr(begin, end - begin);
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (size_t pos = 0; pos < s.size(); ++n) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;  // ASCII: most of what the program counts
        } else {
            next_scalar(s, pos);
        }
    }
    return n;
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool is_format_control(char32_t cp) {
    if (cp == 0x200C || cp == 0x200D) return false;
    return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_CF;
}

std::string sanitize(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        // Printable ASCII is copied as it is; everything else is decoded.
        size_t run = pos;
        while (run < s.size() && s[run] >= 0x20 && s[run] < 0x7F) ++run;
        out.append(s.substr(pos, run - pos));
        pos = run;
        if (pos == s.size()) break;
        size_t start = pos;
        char32_t cp = next_scalar(s, pos);
        if (is_control(cp) || cp == U'\uFFFD') {
            out += kReplacement;
        } else if (is_format_control(cp)) {
            continue;
        } else {
            out.append(s.substr(start, pos - start));
        }
    }
    return out;
}

bool is_blank_control(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

std::string display_text(std::string_view s) {
    // Printable ASCII (most names and tags) has no controls to blank or
    // replace, and its only white space is the space: just trim.
    if (std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        const size_t begin = s.find_first_not_of(' ');
        if (begin == std::string_view::npos) return {};
        return std::string(s.substr(begin, s.find_last_not_of(' ') + 1 - begin));
    }
    std::string spaced;
    spaced.reserve(s.size());
    bool in_blank = false;
    for (size_t pos = 0; pos < s.size();) {
        size_t start = pos;
        // Invalid bytes decode as U+FFFD, never as a blank, and are copied
        // for sanitize() to replace; a blank run always leaves a space, so
        // no two pieces of a broken sequence join up.
        if (is_blank_control(next_scalar(s, pos))) {
            if (!in_blank) spaced.push_back(' ');
            in_blank = true;
            continue;
        }
        in_blank = false;
        spaced.append(s.substr(start, pos - start));
    }
    return sanitize(trim(spaced));
}

int scalar_width(char32_t cp) {
    if (cp < 0x7F) return cp < 0x20 ? 0 : 1;
    int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    return w < 0 ? 0 : w;
}

}  // namespace orvane::text
