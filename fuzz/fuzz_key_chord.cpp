// The compact chord text: every text that reads as a chord writes back as the
// same text (but the blank, which is written as the word "space"), what is
// written reads back as the same chord, and reading never crashes.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/tui/keybind.hpp"

using orvane::tui::keybind::KeyChord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto chord = KeyChord::from_compact(text);
    if (!chord) return 0;
    std::string written = chord->to_string_compact();
    const bool blank = text == " " || text == "^ ";  // as files of older versions hold it
    if (written != text && !blank) std::abort();
    if (KeyChord::from_compact(written) != chord) std::abort();
    return 0;
}
