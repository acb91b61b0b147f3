#pragma once
// The configurable key map: fourteen actions, the chord bound to each, and the
// compact text form of a chord ("^" for Ctrl, "enter"/"esc"/"tab", or the
// character itself) used by the configuration file and the key-binding overlay.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::tui::keybind {

enum class Action : uint8_t {
    Play,
    Stop,
    ToggleFavorite,
    Blacklist,
    Shuffle,
    ToggleHideUnplayable,
    EnterSearch,
    OpenSettings,
    OpenHelp,
    VolumeUp,
    VolumeDown,
    FocusFilters,
    Quit,
    SleepTimer,
};
inline constexpr size_t action_count = 14;

// Every action in its defined order (also the order of the overlay rows and of
// the written "keybindings" table).
inline constexpr std::array<Action, action_count> all_actions = {
    Action::Play,      Action::Stop,        Action::ToggleFavorite,
    Action::Blacklist, Action::Shuffle,     Action::ToggleHideUnplayable,
    Action::EnterSearch, Action::OpenSettings, Action::OpenHelp,
    Action::VolumeUp,  Action::VolumeDown,  Action::FocusFilters,
    Action::Quit,      Action::SleepTimer,
};

constexpr size_t index_of(Action a) { return static_cast<size_t>(a); }
// The action of overlay row `i`, or nothing past the last one.
std::optional<Action> action_at(size_t i);
// Configuration key, e.g. "toggle_favorite".
std::string_view name(Action a);
// Overlay text, e.g. "toggle favorite".
std::string_view label(Action a);
// The action whose name equals `n` exactly.
std::optional<Action> action_from_name(std::string_view n);

enum class SpecialKey : uint8_t { Enter, Esc, Tab };

// The key of a chord: a Unicode character or one of Enter, Esc and Tab, held
// in one tagged 32-bit value (specials sit above the Unicode range).
class ChordCode {
public:
    static constexpr ChordCode character(char32_t c) { return ChordCode(static_cast<uint32_t>(c)); }
    static constexpr ChordCode special(SpecialKey k) {
        return ChordCode(special_base + static_cast<uint32_t>(k));
    }

    constexpr bool is_char() const { return raw_ < special_base; }
    // The character; only meaningful when is_char().
    constexpr char32_t ch() const { return static_cast<char32_t>(raw_); }
    // The special key, or nothing for a character.
    constexpr std::optional<SpecialKey> special_key() const {
        if (is_char()) return std::nullopt;
        return static_cast<SpecialKey>(raw_ - special_base);
    }
    constexpr uint32_t raw() const { return raw_; }

    bool operator==(const ChordCode&) const = default;

private:
    static constexpr uint32_t special_base = 0x110000;
    constexpr explicit ChordCode(uint32_t raw) : raw_(raw) {}
    uint32_t raw_;
};

// A key with its Ctrl and Shift flags. Alt is never part of a chord.
struct KeyChord {
    ChordCode code = ChordCode::character(U' ');
    bool ctrl = false;
    bool shift = false;

    static constexpr KeyChord chr(char32_t c, bool ctrl = false, bool shift = false) {
        return KeyChord{ChordCode::character(c), ctrl, shift};
    }
    static constexpr KeyChord key(SpecialKey k, bool ctrl = false, bool shift = false) {
        return KeyChord{ChordCode::special(k), ctrl, shift};
    }

    // Reads the compact form: an optional leading "^" (Ctrl), then exactly
    // "enter", "esc", "tab" or one character. Shift is set for A..Z only.
    // Nothing for anything else (empty, several characters, a lone "^",
    // invalid UTF-8).
    static std::optional<KeyChord> from_compact(std::string_view text);
    // "^" when ctrl, then the special key's word or the character. Shift is
    // not written.
    std::string to_string_compact() const;

    bool operator==(const KeyChord&) const = default;
};

KeyChord default_chord(Action a);

// At most one chord per action. Iteration order (and so the winner between
// two actions sharing a chord) is the action order.
class Keymap {
public:
    // The fourteen default bindings.
    Keymap();
    // A map with no bindings at all; chord_for then answers the defaults.
    static Keymap empty();

    // The action's chord here, or its default chord when this map lacks it.
    KeyChord chord_for(Action a) const;
    // Another action than `except` bound to `chord`, the first in action order.
    std::optional<Action> conflict(const KeyChord& chord, Action except) const;
    // The first action (in action order) bound to `chord`.
    std::optional<Action> action_for(const KeyChord& chord) const;

    void set(Action a, KeyChord chord) { chords_[index_of(a)] = chord; }
    bool contains(Action a) const { return chords_[index_of(a)].has_value(); }

    bool operator==(const Keymap&) const = default;

private:
    struct NoBindings {};
    explicit Keymap(NoBindings) {}
    std::array<std::optional<KeyChord>, action_count> chords_{};
};

// The "keybindings" table of the configuration file, without the TOML: one
// (action name, compact chord) entry per action, all fourteen in action order.
std::vector<std::pair<std::string_view, std::string>> to_entries(const Keymap& map);

// Builds a key map from the entries of a "keybindings" table whose values
// were all strings: starts from the defaults; an entry naming an action with
// a valid compact chord replaces that action's chord. Unknown names and
// invalid chords are skipped silently; conflicts are not checked.
Keymap from_entries(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace orvane::tui::keybind
