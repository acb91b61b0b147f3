/*
 * Text helpers for drawing: they cut and pad by characters rather than bytes, repeat a string, and
 * turn key chords into short symbols.
 */
#include "app/tui/view/draw.hpp"

#include "core/text/text.hpp"

namespace orvane::tui::view {

std::string_view first_chars(std::string_view s, size_t n) {
    size_t pos = 0;
    // Moves past whole scalars, so the cut never splits one. The result is a view into `s` and
    // lives no longer than its text.
    for (size_t i = 0; i < n && pos < s.size(); ++i) text::next_scalar(s, pos);
    return s.substr(0, pos);
}

std::string pad_chars(std::string_view s, size_t n) {
    std::string out(s);
    size_t count = text::char_count(s);
    // Longer text is returned whole, not cut.
    if (count < n) out.append(n - count, ' ');
    return out;
}

std::string key_symbol(const keybind::KeyChord& chord) {
    using keybind::SpecialKey;
    const auto special = chord.code.special_key();
    if (!chord.ctrl && special == SpecialKey::Enter) return "↵";
    if (!chord.ctrl && special == SpecialKey::Tab) return "⇥";
    // Ctrl+Shift+Left gives "^⇧←".
    if (special == SpecialKey::Left || special == SpecialKey::Right) {
        std::string out = chord.ctrl ? "^" : "";
        if (chord.shift) out += "⇧";
        return out + (special == SpecialKey::Left ? "←" : "→");
    }
    return chord.to_string_compact();
}

std::string default_key(keybind::Action a) { return key_symbol(keybind::default_chord(a)); }

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace orvane::tui::view
