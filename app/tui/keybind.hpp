#pragma once
// The configurable key map: the actions, the chord bound to each, and the
// compact text form of a chord ("^" for Ctrl, "S-" for Shift on a named key,
// "enter"/"esc"/"tab"/"space"/"left"/"right", or the character itself) used
// by the configuration file and the key-binding overlay.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::tui::keybind {

// Every action, one row each:
//   X(enumerator, configuration key, overlay label, default chord,
//     help overlay text, bottom hint word or "" for none, whether it is
//     one of the sound's own keys, which work over the list overlays too)
// The row order is the order of the key-binding overlay and of the written
// "keybindings" table, and decides which action wins a shared chord.
// Adding an action is one row here plus its message in `update`.
#define ORVANE_KEY_ACTIONS(X)                                                                      \
    X(Play, "play", "play station", KeyChord::key(SpecialKey::Enter), "play station", "play",      \
      false)                                                                                       \
    X(Stop, "stop", "stop", KeyChord::chr(U's'), "stop", "", true)                                 \
    X(ToggleFavorite, "toggle_favorite", "toggle favorite", KeyChord::chr(U'f'),                   \
      "toggle favorite", "fav", false)                                                             \
    X(Blacklist, "blacklist", "blacklist / block", KeyChord::chr(U'B', false, true),               \
      "blacklist / block", "block", false)                                                         \
    X(Shuffle, "shuffle", "shuffle", KeyChord::chr(U'r'), "shuffle (random station)", "shuffle",   \
      false)                                                                                       \
    X(ToggleHideUnplayable, "toggle_hide_unplayable", "hide dead + unstable", KeyChord::chr(U'h'), \
      "hide dead + unstable (in list)", "hide", false)                                             \
    X(EnterSearch, "enter_search", "search", KeyChord::chr(U'/'), "search", "search", false)       \
    X(OpenSettings, "open_settings", "settings", KeyChord::chr(U','), "settings (toggle)",         \
      "settings", false)                                                                           \
    X(OpenHelp, "open_help", "help", KeyChord::chr(U'?'), "help (toggle)", "help", false)          \
    X(VolumeUp, "volume_up", "volume up", KeyChord::chr(U']'), "volume", "", true)                 \
    X(VolumeDown, "volume_down", "volume down", KeyChord::chr(U'['), "volume", "", true)           \
    X(FocusFilters, "focus_filters", "filter focus", KeyChord::key(SpecialKey::Tab),               \
      "filter focus on/off", "filters", false)                                                     \
    X(Quit, "quit", "quit", KeyChord::chr(U'q'), "quit", "quit", false)                            \
    X(SleepTimer, "sleep_timer", "sleep timer", KeyChord::chr(U'z'),                               \
      "sleep timer (off/15/30/60/90 min)", "sleep", false)                                         \
    X(SongLog, "song_log", "song log", KeyChord::chr(U'N', false, true),                           \
      "song log: the songs heard (toggle)", "", false)                                             \
    X(CopyTitle, "copy_title", "copy title", KeyChord::chr(U'y'),                                  \
      "copy the title (OSC 52; tmux: set-clipboard on)", "", false)                                \
    X(LikeSong, "like_song", "like song", KeyChord::chr(U'L', false, true),                        \
      "like / unlike the song playing", "", false)                                                 \
    X(AddStation, "add_station", "add station", KeyChord::chr(U'a'), "add a station of your own",  \
      "", false)                                                                                   \
    X(EditStation, "edit_station", "edit station", KeyChord::chr(U'e'), "edit your own station",   \
      "", false)                                                                                   \
    X(DeleteStation, "delete_station", "delete station", KeyChord::chr(U'D', false, true),         \
      "delete your own station (press twice)", "", false)                                          \
    X(Vote, "vote", "vote", KeyChord::chr(U'v'), "vote for the station (once a day)", "", false)   \
    X(Pause, "pause", "pause / resume", KeyChord::chr(U' '),                                       \
      "pause / resume (the station keeps coming in)", "", true)                                    \
    X(SeekBack, "seek_back", "back 10 s", KeyChord::key(SpecialKey::Left),                         \
      "back / forward 10 seconds", "", true)                                                       \
    X(SeekForward, "seek_forward", "forward 10 s", KeyChord::key(SpecialKey::Right),               \
      "back / forward 10 seconds", "", true)                                                       \
    X(SeekBackLong, "seek_back_long", "back 60 s", KeyChord::key(SpecialKey::Left, false, true),   \
      "back / forward 60 seconds", "", true)                                                       \
    X(SeekForwardLong, "seek_forward_long", "forward 60 s",                                        \
      KeyChord::key(SpecialKey::Right, false, true), "back / forward 60 seconds", "", true)        \
    X(PreviousSong, "previous_song", "previous song", KeyChord::chr(U'<'),                         \
      "previous / next song in the buffer", "", true)                                              \
    X(NextSong, "next_song", "next song", KeyChord::chr(U'>'),                                     \
      "previous / next song in the buffer", "", true)                                              \
    X(Live, "live", "back to live", KeyChord::chr(U'l'), "back to live", "", true)                 \
    X(KeepSong, "keep_song", "keep song", KeyChord::chr(U'w'),                                     \
      "keep the song playing (saved to a file)", "", true)                                         \
    X(Record, "record", "record on/off", KeyChord::chr(U'R', false, true),                         \
      "record: keep every song (on/off)", "", true)                                                \
    X(SongList, "song_list", "song list", KeyChord::chr(U'S', false, true),                        \
      "songs in the buffer: play from one, keep one", "", true)

enum class Action : uint8_t {
#define ORVANE_ACTION_ENUMERATOR(id, ...) id,
    ORVANE_KEY_ACTIONS(ORVANE_ACTION_ENUMERATOR)
#undef ORVANE_ACTION_ENUMERATOR
};

// Every action in table order.
inline constexpr auto kAllActions = std::to_array<Action>({
#define ORVANE_ACTION_VALUE(id, ...) Action::id,
    ORVANE_KEY_ACTIONS(ORVANE_ACTION_VALUE)
#undef ORVANE_ACTION_VALUE
});
inline constexpr size_t kActionCount = kAllActions.size();

constexpr size_t index_of(Action a) { return static_cast<size_t>(a); }
// The action of overlay row `i`, or nothing past the last one.
std::optional<Action> action_at(size_t i);
// Configuration key, e.g. "toggle_favorite".
std::string_view name(Action a);
// Overlay text, e.g. "toggle favorite".
std::string_view label(Action a);
// What the help overlay says the default key does, e.g. "toggle favorite".
std::string_view help_text(Action a);
// The word after the key in the bottom hint line, e.g. "fav"; empty for an
// action the hint leaves out.
std::string_view hint_word(Action a);
// Whether the action is one of the sound's own keys (stop, volume, moving
// in and keeping what is heard), which work over the list overlays too.
bool sound_key(Action a);
// The action whose name equals `n` exactly.
std::optional<Action> action_from_name(std::string_view n);

enum class SpecialKey : uint8_t { Enter, Esc, Tab, Left, Right };

// The key of a chord: a Unicode character or one of the special keys, held
// in one tagged 32-bit value (specials sit above the Unicode range).
class ChordCode {
public:
    static constexpr ChordCode character(char32_t c) { return ChordCode(static_cast<uint32_t>(c)); }
    static constexpr ChordCode special(SpecialKey k) {
        return ChordCode(kSpecialBase + static_cast<uint32_t>(k));
    }

    constexpr bool is_char() const { return raw_ < kSpecialBase; }
    // The character; only meaningful when is_char().
    constexpr char32_t ch() const { return static_cast<char32_t>(raw_); }
    // The special key, or nothing for a character.
    constexpr std::optional<SpecialKey> special_key() const {
        if (is_char()) return std::nullopt;
        return static_cast<SpecialKey>(raw_ - kSpecialBase);
    }
    constexpr uint32_t raw() const { return raw_; }

    bool operator==(const ChordCode&) const = default;

private:
    static constexpr uint32_t kSpecialBase = 0x110000;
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
    // "enter", "esc", "tab", "left" or "right" (each may follow "S-" for
    // Shift), "space" or one character. Shift is set for A..Z only among the
    // characters. Nothing for anything else (empty, several characters, a
    // lone "^", "S-" before a character, invalid UTF-8).
    static std::optional<KeyChord> from_compact(std::string_view text);
    // "^" when ctrl, then "S-" for a shifted special key and its word, or
    // "space", or the character. A character's Shift is not written: the
    // character itself tells it.
    std::string to_string_compact() const;

    bool operator==(const KeyChord&) const = default;
};

KeyChord default_chord(Action a);

// At most one chord per action. Iteration order (and so the winner between
// two actions sharing a chord) is the action order.
class Keymap {
public:
    // Every action bound to its default chord.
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
    std::array<std::optional<KeyChord>, kActionCount> chords_{};
};

// The "keybindings" table of the configuration file, without the TOML: one
// (action name, compact chord) entry per action, every action in action order.
std::vector<std::pair<std::string_view, std::string>> to_entries(const Keymap& map);

// Builds a key map from the entries of a "keybindings" table whose values
// were all strings: starts from the defaults; an entry naming an action with
// a valid compact chord replaces that action's chord. Unknown names and
// invalid chords are skipped silently; conflicts are not checked.
Keymap from_entries(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace orvane::tui::keybind
