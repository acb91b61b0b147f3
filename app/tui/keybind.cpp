/*
 * Holds the table behind the actions and converts chords to and from their compact text. The table
 * and a map's chords are both indexed by the action's enum value, which works because the
 * enumerators, kAllActions and the rows all expand from one macro list. Lookups by chord walk that
 * order from the front, so the earlier action wins a shared chord. Entries from a configuration
 * are laid over the defaults, and writing goes back through the same compact form.
 */
#include "app/tui/keybind.hpp"

#include "core/text/text.hpp"

namespace orvane::tui::keybind {
namespace {

// The members must stay in the order of the braces in ORVANE_ACTION_ROW, since the rows are filled
// by position.
struct ActionRow {
    std::string_view name;
    std::string_view label;
    KeyChord chord;
    std::string_view help;
    std::string_view hint;
    bool sound;
};

constexpr std::array<ActionRow, kActionCount> action_table = {{
#define ORVANE_ACTION_ROW(id, name, label, chord, help, hint, sound) \
    {name, label, chord, help, hint, sound},
    ORVANE_KEY_ACTIONS(ORVANE_ACTION_ROW)
#undef ORVANE_ACTION_ROW
}};

struct SpecialWord {
    SpecialKey key;
    std::string_view word;
};
constexpr std::array<SpecialWord, 5> kSpecialWords = {{
    {SpecialKey::Enter, "enter"},
    {SpecialKey::Esc, "esc"},
    {SpecialKey::Tab, "tab"},
    {SpecialKey::Left, "left"},
    {SpecialKey::Right, "right"},
}};
// The space bar is a character, but a blank is easily lost in a file.
constexpr std::string_view kSpaceWord = "space";
constexpr std::string_view kShiftPrefix = "S-";

std::optional<SpecialKey> special_from_word(std::string_view text) {
    for (const auto& sw : kSpecialWords) {
        if (text == sw.word) return sw.key;
    }
    return std::nullopt;
}

// The single Unicode scalar `s` encodes exactly, or nothing (empty, several
// characters, invalid or overlong UTF-8, surrogates).
std::optional<char32_t> single_scalar(std::string_view s) {
    // One scalar takes at most four bytes in UTF-8, so longer text is refused before decoding.
    if (s.empty() || s.size() > 4) return std::nullopt;
    size_t pos = 0;
    char32_t cp = text::next_scalar(s, pos);
    // Bytes left over mean more than one character: "ab" stops at position 1 of 2.
    if (pos != s.size()) return std::nullopt;
    // Invalid bytes come back as U+FFFD; only a real U+FFFD re-encodes to
    // the same bytes.
    std::string again;
    text::append_utf8(again, cp);
    if (again != s) return std::nullopt;
    return cp;
}

}  // namespace

std::optional<Action> action_at(size_t i) {
    if (i >= kActionCount) return std::nullopt;
    return kAllActions[i];
}

std::string_view name(Action a) { return action_table[index_of(a)].name; }
std::string_view label(Action a) { return action_table[index_of(a)].label; }
std::string_view help_text(Action a) { return action_table[index_of(a)].help; }
std::string_view hint_word(Action a) { return action_table[index_of(a)].hint; }

bool sound_key(Action a) { return action_table[index_of(a)].sound; }

std::optional<Action> action_from_name(std::string_view n) {
    for (Action a : kAllActions) {
        if (name(a) == n) return a;
    }
    return std::nullopt;
}

KeyChord default_chord(Action a) { return action_table[index_of(a)].chord; }

std::optional<KeyChord> KeyChord::from_compact(std::string_view text) {
    bool ctrl = false;
    // Ctrl comes off first, so "^S-left" leaves "S-left" and gives Left with both flags. "S-^left"
    // is refused, as "^left" is no key word.
    if (!text.empty() && text.front() == '^') {
        ctrl = true;
        text.remove_prefix(1);
    }
    if (auto special = special_from_word(text)) return KeyChord::key(*special, ctrl, false);
    if (text.starts_with(kShiftPrefix)) {
        auto special = special_from_word(text.substr(kShiftPrefix.size()));
        if (!special) return std::nullopt;
        return KeyChord::key(*special, ctrl, true);
    }
    if (text == kSpaceWord) return KeyChord::chr(U' ', ctrl);
    auto cp = single_scalar(text);
    if (!cp) return std::nullopt;
    // Derived so that a chord read from "B" equals the default built with shift set; "?" stays
    // unshifted, like its default.
    bool shift = *cp >= U'A' && *cp <= U'Z';
    return KeyChord::chr(*cp, ctrl, shift);
}

std::string KeyChord::to_string_compact() const {
    std::string out = ctrl ? "^" : "";
    if (auto special = code.special_key()) {
        if (shift) out += kShiftPrefix;
        for (const auto& sw : kSpecialWords) {
            if (sw.key == *special) out += sw.word;
        }
    } else if (code.ch() == U' ') {
        out += kSpaceWord;
    } else {
        text::append_utf8(out, code.ch());
    }
    return out;
}

Keymap::Keymap() {
    for (Action a : kAllActions) set(a, default_chord(a));
}

Keymap Keymap::empty() { return Keymap(NoBindings{}); }

// The fallback is for display and writing only. action_for and conflict look at the stored chords,
// so an empty map shows the defaults but fires no action.
KeyChord Keymap::chord_for(Action a) const {
    const auto& c = chords_[index_of(a)];
    return c ? *c : default_chord(a);
}

// An unbound action holds an empty optional, which equals no chord and so cannot conflict.
std::optional<Action> Keymap::conflict(const KeyChord& chord, Action except) const {
    for (Action a : kAllActions) {
        if (a != except && chords_[index_of(a)] == chord) return a;
    }
    return std::nullopt;
}

std::optional<Action> Keymap::action_for(const KeyChord& chord) const {
    for (Action a : kAllActions) {
        if (chords_[index_of(a)] == chord) return a;
    }
    return std::nullopt;
}

// The names are views into the static table and stay valid after the map is gone; the chord texts
// are owned by the result.
std::vector<std::pair<std::string_view, std::string>> to_entries(const Keymap& map) {
    std::vector<std::pair<std::string_view, std::string>> out;
    out.reserve(kActionCount);
    for (Action a : kAllActions) out.emplace_back(name(a), map.chord_for(a).to_string_compact());
    return out;
}

Keymap from_entries(const std::vector<std::pair<std::string, std::string>>& entries) {
    Keymap map;
    for (const auto& [key, value] : entries) {
        auto action = action_from_name(key);
        auto chord = KeyChord::from_compact(value);
        // When a name occurs twice, the last valid entry wins. An invalid chord leaves the earlier
        // one, or the default, in place.
        if (action && chord) map.set(*action, *chord);
    }
    return map;
}

}  // namespace orvane::tui::keybind
