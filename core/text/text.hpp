#pragma once
// Unicode helpers over UTF-8 text (utf8proc underneath). Invalid UTF-8 bytes
// are treated as U+FFFD, one per byte, so no input can fail these calls.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::text {

// U+FFFD REPLACEMENT CHARACTER in UTF-8: what every invalid byte and every
// refused control character becomes.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool is_valid_utf8(std::string_view s);
// Decodes bytes as UTF-8, replacing each maximal invalid sequence (the longest
// prefix of a sequence that could still have become valid) by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The longest prefix of `s` of at most `max_bytes` bytes that does not end
// inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

// Decodes the scalar at `pos` and advances `pos` past it.
char32_t next_scalar(std::string_view s, size_t& pos);
std::vector<char32_t> decode(std::string_view s);
// Encodes `cp`; a surrogate or a value past U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// Full Unicode lower-casing (Unicode's simple case mapping per scalar).
std::string to_lower(std::string_view s);
// Lower-cases ASCII A..Z only.
std::string ascii_lower(std::string_view s);

bool is_alphabetic(char32_t cp);
bool is_numeric(char32_t cp);
bool is_alnum(char32_t cp);
bool is_whitespace(char32_t cp);

// Trims Unicode white space at both ends.
std::string_view trim(std::string_view s);

// Number of Unicode scalar values.
size_t char_count(std::string_view s);

// C0 controls, DEL and C1 controls.
bool is_control(char32_t cp);
// Unicode format characters (category Cf) that have no visible form yet
// change what is shown around them: bidi overrides and isolates (U+202A..E,
// U+2066..9), zero-width spaces, the byte-order mark, tag characters. The
// joiners U+200C and U+200D are not among them: they only shape the
// letters or emoji they stand between.
bool is_format_control(char32_t cp);
// Replaces every control character (C0, DEL, C1) with U+FFFD, so text from
// outside can never drive the terminal, and drops format controls, so it
// can never reorder or hide what is shown around it. Invalid bytes also
// become U+FFFD.
std::string sanitize(std::string_view s);

// Tab, line feed, vertical tab, form feed, carriage return, NEL and the
// Unicode line and paragraph separators: characters that only move the
// cursor, where outside text means a blank.
bool is_blank_control(char32_t cp);
// Outside text (station names, stream titles, tags) as the interface shows
// it: each run of blank controls becomes one space, blanks at both ends are
// trimmed, and the rest is sanitize()d (other controls become U+FFFD).
std::string display_text(std::string_view s);

// Terminal cells taken by one scalar: 0 for combining marks and zero-width
// characters, 2 for wide and full-width ones, else 1. The width of a whole
// text as drawn is term::cell_width, which also counts what drawing replaces.
int scalar_width(char32_t cp);

}  // namespace orvane::text
