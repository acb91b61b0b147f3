#pragma once
// Text of unknown charset made into UTF-8: stream titles, ID3 text frames,
// anything from outside that claims no charset or claims one it does not keep.

#include <string>
#include <string_view>

#include "core/util/result.hpp"

namespace orvane::text {

// Bytes past this many feed the conversion but not the guess.
inline constexpr size_t kMaxGuessBytes = 4096;

// `bytes` as UTF-8. Valid UTF-8 is returned untouched. Anything else is
// guessed by uchardet and converted by iconv; Windows-1252 is used instead
// when there is no usable guess (none, or a charset that is not
// ASCII-compatible) or when the guess reads worse than Windows-1252 does
// (more undecodable bytes, control characters, symbols glued to letters, or
// scripts changing inside a word). ISO-8859-1 guesses read as Windows-1252,
// as browsers do, so 0x80..0x9F give quotes and the euro sign, not controls.
// The result is always valid UTF-8; a byte no charset maps becomes U+FFFD.
// Control characters are kept: display code sanitises every outside text.
std::string to_utf8_guessing(std::string_view bytes);

// Converts `bytes` from `charset` (an iconv name, e.g. "WINDOWS-1251",
// "UTF-16", "UTF-16BE") to UTF-8. Each unit that does not convert (one byte,
// two for UTF-16) becomes U+FFFD. Fails only when iconv does not know the
// charset.
Result<std::string> convert_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace orvane::text
