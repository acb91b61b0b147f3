// Actions, the compact chord text and the key map queries.

#include <gtest/gtest.h>

#include "app/tui/keybind.hpp"

namespace orvane::tui::keybind {
namespace {

// Pins down everything fixed about an action: its place in the order, its name in the file, its
// label and its default chord.
TEST(Action, NamesLabelsDefaults) {
    struct Case {
        Action action;
        std::string_view name;
        std::string_view label;
        // The compact text of the default, checked both as what is written and as what is read.
        std::string_view chord;
    };
    // The rows must stand in the order of kAllActions, because the loop compares them by index.
    // The order is more than layout: when two actions share a chord, the earlier one wins, so
    // moving a row means changing behavior.
    const std::vector<Case> cases = {
        {Action::Play, "play", "play station", "enter"},
        {Action::Stop, "stop", "stop", "s"},
        {Action::ToggleFavorite, "toggle_favorite", "toggle favorite", "f"},
        {Action::Blacklist, "blacklist", "blacklist / block", "B"},
        {Action::Shuffle, "shuffle", "shuffle", "r"},
        {Action::ToggleHideUnplayable, "toggle_hide_unplayable", "hide dead + unstable", "h"},
        {Action::EnterSearch, "enter_search", "search", "/"},
        {Action::OpenSettings, "open_settings", "settings", ","},
        {Action::OpenHelp, "open_help", "help", "?"},
        {Action::VolumeUp, "volume_up", "volume up", "]"},
        {Action::VolumeDown, "volume_down", "volume down", "["},
        {Action::FocusFilters, "focus_filters", "filter focus", "tab"},
        {Action::Quit, "quit", "quit", "q"},
        {Action::SleepTimer, "sleep_timer", "sleep timer", "z"},
        {Action::SongLog, "song_log", "song log", "N"},
        {Action::CopyTitle, "copy_title", "copy title", "y"},
        {Action::LikeSong, "like_song", "like song", "L"},
        {Action::AddStation, "add_station", "add station", "a"},
        {Action::EditStation, "edit_station", "edit station", "e"},
        {Action::DeleteStation, "delete_station", "delete station", "D"},
        {Action::Vote, "vote", "vote", "v"},
        {Action::Pause, "pause", "pause / resume", "space"},
        {Action::SeekBack, "seek_back", "back 10 s", "left"},
        {Action::SeekForward, "seek_forward", "forward 10 s", "right"},
        {Action::SeekBackLong, "seek_back_long", "back 60 s", "S-left"},
        {Action::SeekForwardLong, "seek_forward_long", "forward 60 s", "S-right"},
        {Action::PreviousSong, "previous_song", "previous song", "<"},
        {Action::NextSong, "next_song", "next song", ">"},
        {Action::Live, "live", "back to live", "l"},
        {Action::KeepSong, "keep_song", "keep song", "w"},
        {Action::Record, "record", "record on/off", "R"},
        {Action::SongList, "song_list", "song list", "S"},
    };
    // ASSERT, because the loop below indexes kAllActions by row and must not run past its end.
    ASSERT_EQ(cases.size(), kActionCount);
    Keymap defaults;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(kAllActions[i], c.action);
        EXPECT_EQ(action_at(i), c.action);
        EXPECT_EQ(name(c.action), c.name);
        EXPECT_EQ(label(c.action), c.label);
        EXPECT_EQ(action_from_name(c.name), c.action);
        EXPECT_EQ(defaults.chord_for(c.action).to_string_compact(), c.chord);
        // Comparing the text alone would not be enough, since Shift on a character is not written.
        // Reading the text back compares the flags as well.
        EXPECT_EQ(defaults.chord_for(c.action), KeyChord::from_compact(c.chord));
    }
    // Valid indexes run from 0 to kActionCount - 1, so this is the first one past the end and
    // gives no action.
    EXPECT_FALSE(action_at(kActionCount));
    // Names match by exact case, so only "quit" is known.
    EXPECT_FALSE(action_from_name("Quit"));
    EXPECT_FALSE(action_from_name(""));
    // The text "B" does not show the flag, so it is checked on the chord itself. Without it a real
    // Shift+B would not match.
    EXPECT_TRUE(defaults.chord_for(Action::Blacklist).shift);
}

// The text is an optional ^ for Ctrl, then either a named key in lower case, with an optional S-
// for Shift before it, or exactly one character.
TEST(KeyChord, ReadsCompactText) {
    struct Case {
        std::string_view text;
        std::optional<KeyChord> want;
    };
    // In "^S-right" the ^ gives Ctrl, S- gives Shift and the rest names the key. A lone "S" is the
    // letter, while "S-" is neither a letter nor a key. "^^" is Ctrl with the character ^, but
    // "^^q" leaves two characters after the first ^ and is refused. Only A to Z set Shift by
    // themselves.
    const std::vector<Case> cases = {
        {"q", KeyChord::chr(U'q')},
        {"^q", KeyChord::chr(U'q', true)},
        {"Q", KeyChord::chr(U'Q', false, true)},
        {"^Q", KeyChord::chr(U'Q', true, true)},
        {"enter", KeyChord::key(SpecialKey::Enter)},
        {"esc", KeyChord::key(SpecialKey::Esc)},
        {"tab", KeyChord::key(SpecialKey::Tab)},
        {"^tab", KeyChord::key(SpecialKey::Tab, true)},
        {"left", KeyChord::key(SpecialKey::Left)},
        {"right", KeyChord::key(SpecialKey::Right)},
        {"S-left", KeyChord::key(SpecialKey::Left, false, true)},
        {"^S-right", KeyChord::key(SpecialKey::Right, true, true)},
        {"S-enter", KeyChord::key(SpecialKey::Enter, false, true)},
        {"space", KeyChord::chr(U' ')},
        {"^space", KeyChord::chr(U' ', true)},
        {"S", KeyChord::chr(U'S', false, true)},
        {"^^", KeyChord::chr(U'^', true)},
        {"\u00e9", KeyChord::chr(U'\u00e9')},  // not A..Z: no shift
        {"\u00c9", KeyChord::chr(U'\u00c9')},  // upper case, but not ASCII
        {"\U0001F600", KeyChord::chr(U'\U0001F600')},
        {" ", KeyChord::chr(U' ')},
        {"\xef\xbf\xbd", KeyChord::chr(U'\uFFFD')},  // a real U+FFFD is a character
        {"", std::nullopt},
        {"^", std::nullopt},
        {"qq", std::nullopt},
        {"ENTER", std::nullopt},
        {"Enter", std::nullopt},
        {"^^q", std::nullopt},
        {"enter ", std::nullopt},
        {"Space", std::nullopt},
        {"LEFT", std::nullopt},
        {"S-", std::nullopt},
        {"S-a", std::nullopt},      // Shift on a character is the character
        {"S-space", std::nullopt},  // the space bar is a character
        {"s-left", std::nullopt},
        {"S-^left", std::nullopt},  // Ctrl comes first
        {"S-S-left", std::nullopt},
        {"\xff", std::nullopt},          // invalid byte
        {"\xc3", std::nullopt},          // cut sequence
        {"\xc0\xaf", std::nullopt},      // overlong '/'
        {"\xed\xa0\x80", std::nullopt},  // surrogate
        {"e\xcc\x81", std::nullopt},     // e + combining accent: two scalars
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyChord::from_compact(c.text), c.want) << c.text;
    }
}

// These texts are already in the form the writer uses. A single blank is readable too but does not
// belong here, because it is written back as "space".
TEST(KeyChord, ValidTextRoundTrips) {
    for (std::string_view t :
         {"q",       "^q",     "Q",    "^Q",    "enter", "^enter", "esc",        "^esc",
          "tab",     "^tab",   "^^",   "/",     ",",     "\u00e9", "\U0001F600", "^\u00df",
          "space",   "^space", "left", "right", "^left", "S-left", "S-right",    "^S-left",
          "S-enter", "^S-tab", "<",    ">",     "S",     "R"}) {
        auto chord = KeyChord::from_compact(t);
        // ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(chord) << t;
        EXPECT_EQ(chord->to_string_compact(), t);
    }
}

TEST(KeyChord, ShiftIsWrittenOnlyForNamedKeys) {
    // A symbol captured with Shift loses the flag and reads back without it:
    // the character itself is what was typed.
    KeyChord captured = KeyChord::chr(U'?', false, true);
    // Shift is lost in writing here, so this chord does not come back equal to the one captured.
    EXPECT_EQ(captured.to_string_compact(), "?");
    EXPECT_EQ(KeyChord::from_compact(captured.to_string_compact()), KeyChord::chr(U'?'));
    // A named key keeps it, so Shift+Left is not read back as Left.
    for (KeyChord c : {KeyChord::key(SpecialKey::Enter, true, true),
                       KeyChord::key(SpecialKey::Left, false, true),
                       KeyChord::key(SpecialKey::Right, true, true)}) {
        EXPECT_EQ(KeyChord::from_compact(c.to_string_compact()), c) << c.to_string_compact();
    }
    // Ctrl is written before Shift, the one order the reader accepts: "S-^left" is refused above.
    EXPECT_EQ(KeyChord::key(SpecialKey::Enter, true, true).to_string_compact(), "^S-enter");
    // The blank is written as a word; a blank in the file still reads.
    EXPECT_EQ(KeyChord::chr(U' ').to_string_compact(), "space");
    EXPECT_EQ(KeyChord::from_compact(" "), KeyChord::chr(U' '));
}

// With a shared default the later action could not be reached by its key, because the earlier one
// always answers.
TEST(Keymap, NoTwoDefaultsShareAChord) {
    const Keymap defaults;
    for (Action a : kAllActions)
        EXPECT_EQ(defaults.conflict(default_chord(a), a), std::nullopt) << name(a);
}

// The second argument of conflict is the action about to be bound. It is left out of the search,
// so keeping its own chord is not a conflict.
TEST(Keymap, ChordForAndConflict) {
    Keymap map;
    const KeyChord s = KeyChord::chr(U's');
    EXPECT_EQ(map.conflict(s, Action::Play), Action::Stop);
    EXPECT_EQ(map.conflict(s, Action::Stop), std::nullopt);
    EXPECT_EQ(map.conflict(KeyChord::chr(U'x'), Action::Play), std::nullopt);
    EXPECT_EQ(map.conflict(KeyChord::chr(U'z'), Action::Play), Action::SleepTimer);
    EXPECT_EQ(map.action_for(KeyChord::chr(U'B', false, true)), Action::Blacklist);
    // Shift is part of the match, so the same letter without the flag finds nothing.
    EXPECT_EQ(map.action_for(KeyChord::chr(U'B')), std::nullopt);

    // Two actions sharing a chord: the earlier one in action order wins.
    map.set(Action::Quit, s);
    EXPECT_EQ(map.action_for(s), Action::Stop);
    // Stop and Quit both hold s now. Leaving out Stop uncovers Quit, while asking for Play, as
    // below, finds Stop first.
    EXPECT_EQ(map.conflict(s, Action::Stop), Action::Quit);
    EXPECT_EQ(map.conflict(s, Action::Play), Action::Stop);

    // On an empty map chord_for still answers with the default, but contains and action_for see
    // only what was set. A chord from chord_for is therefore no proof that the key works.
    Keymap bare = Keymap::empty();
    EXPECT_FALSE(bare.contains(Action::Quit));
    EXPECT_EQ(bare.chord_for(Action::Quit), KeyChord::chr(U'q'));
    EXPECT_EQ(bare.action_for(KeyChord::chr(U'q')), std::nullopt);
}

// The map as pairs of action name and chord text, in both directions.
TEST(Keymap, TableEntries) {
    Keymap map;
    map.set(Action::Quit, KeyChord::chr(U'q', true));
    auto entries = to_entries(map);
    // There is one entry for each action, in action order, which is why index_of can be used to
    // find one. ASSERT guards the indexing below.
    ASSERT_EQ(entries.size(), kActionCount);
    EXPECT_EQ(entries.front().first, "play");
    EXPECT_EQ(entries.front().second, "enter");
    EXPECT_EQ(entries[index_of(Action::Quit)].first, "quit");
    EXPECT_EQ(entries[index_of(Action::Quit)].second, "^q");
    EXPECT_EQ(entries.back().first, "song_list");
    EXPECT_EQ(entries.back().second, "S");

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        Action action;
        KeyChord want;
    };
    // Reading starts from the defaults and changes only what it understands. "qq" is no chord, so
    // quit keeps q; "Quit" and "nope" are no names, so their x goes nowhere.
    const std::vector<Case> cases = {
        {"ctrl chord", {{"quit", "^q"}}, Action::Quit, KeyChord::chr(U'q', true)},
        {"two letters keep default", {{"quit", "qq"}}, Action::Quit, KeyChord::chr(U'q')},
        {"unknown name ignored", {{"Quit", "x"}, {"nope", "x"}}, Action::Quit, KeyChord::chr(U'q')},
        {"conflicts kept", {{"stop", "q"}}, Action::Stop, KeyChord::chr(U'q')},
        {"special", {{"play", "^enter"}}, Action::Play, KeyChord::key(SpecialKey::Enter, true)},
        {"shifted arrow",
         {{"live", "S-right"}},
         Action::Live,
         KeyChord::key(SpecialKey::Right, false, true)},
        {"space", {{"vote", "space"}}, Action::Vote, KeyChord::chr(U' ')},
    };
    for (const auto& c : cases) {
        Keymap got = from_entries(c.entries);
        EXPECT_EQ(got.chord_for(c.action), c.want) << c.what;
        // An action that the entries leave out, or give badly, must still be in the map, or its
        // key would stop working.
        for (Action a : kAllActions) EXPECT_TRUE(got.contains(a)) << c.what;
    }
    // Loaded as written, without any conflict check.
    Keymap dup = from_entries({{"stop", "q"}});
    EXPECT_EQ(dup.chord_for(Action::Quit), KeyChord::chr(U'q'));
    // Both actions hold q after loading, and Stop is the earlier one, so q now stops instead of
    // quitting.
    EXPECT_EQ(dup.action_for(KeyChord::chr(U'q')), Action::Stop);
}

}  // namespace
}  // namespace orvane::tui::keybind
