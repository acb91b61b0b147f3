#pragma once
// Small helpers shared by the views: palette colours as cell styles and the
// character-counted text padding the list and the overlays line up with.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/term/color.hpp"
#include "app/tui/keybind.hpp"
#include "app/tui/theme.hpp"

namespace orvane::tui::view {

using theme::Palette;

// Foreground only; bold given explicitly so a piece never inherits the
// boldness of what was drawn in its cell before.
inline term::Style fg(const theme::Color& c, bool bold = false) {
    return term::Style{term::Color(c), std::nullopt, bold};
}
// Foreground and background.
inline term::Style fg_bg(const theme::Color& fore, const theme::Color& back, bool bold = false) {
    return term::Style{term::Color(fore), term::Color(back), bold};
}

// The first `n` Unicode scalar values of `s` (invalid bytes count one each,
// as they are drawn as one U+FFFD each).
std::string_view first_chars(std::string_view s, size_t n);

// `s` padded on the right with spaces to at least `n` scalar values.
std::string pad_chars(std::string_view s, size_t n);

// How the help and the hint line show a default key: "↵" for Enter, "⇥" for
// Tab, arrows for Left and Right ("⇧←" with Shift), otherwise its compact
// form ("B", "^q", "esc", "space").
std::string key_symbol(const keybind::KeyChord& chord);
// key_symbol of an action's default key (help and hints show the defaults
// even after the key map was changed).
std::string default_key(keybind::Action a);

// `s` repeated `n` times.
std::string repeat(std::string_view s, size_t n);

}  // namespace orvane::tui::view
