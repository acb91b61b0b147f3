// Key translation by mode: overlays, capture, search line, sidebar, list and
// the key-map fall-through.

#include <gtest/gtest.h>

#include <functional>

#include "app/tui/key_input.hpp"

namespace orvane::tui::key_input {
namespace {

using keybind::Action;
using keybind::KeyChord;
using keybind::SpecialKey;
using message::Msg;
using term::KeyCode;
using term::KeyEvent;
namespace m = message::msg;

using MaybeMsg = std::optional<Msg>;

// One row of a key table: the event handed to key_to_msg and the exact answer expected. The rows
// are filled by position, so the order of the fields is the order of the braces in each table
// below.
struct Case {
    // Used only in the failure text, where run_cases prints it after the mode.
    const char* what;
    KeyEvent key;
    // nullopt means the key must produce no message at all. A payload is part of the expectation,
    // so a row that wants HelpScroll{1} is a different claim from one that wants HelpScroll{10}.
    MaybeMsg want;
};

// Every test starts from its own fresh model and then sets just the fields that pick a mode. Left
// untouched it stands for the list with the default key map, which is how the list tests use it.
model::Model base_model() {
    return model::Model(theme::Theme(), theme::Tier::Truecolor, theme::Glyphs::unicode(true));
}

// The flags go in the order ctrl, shift, alt. Shift is not worked out from the character: ch(U'B')
// is a capital with no Shift flag, and the list test relies on that to show that such an event
// misses the binding of B.
KeyEvent ch(char32_t c, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyEvent::chr(c, ctrl, shift, alt);
}
// For keys that are not characters. It takes no alt flag, so the Alt rows are built with ch.
KeyEvent key(KeyCode k, bool ctrl = false, bool shift = false) {
    return KeyEvent::key(k, ctrl, shift);
}
// The number is set after the event is built, because the code F alone does not say which function
// key it is: fkey(5) is F with fn 5.
KeyEvent fkey(uint8_t n) {
    KeyEvent e = KeyEvent::key(KeyCode::F);
    e.fn = n;
    return e;
}

// Sends each row through key_to_msg against the same const model. The messages are compared and
// never applied, so no row depends on the one before it and rows can be added or moved freely.
void run_cases(const model::Model& model, const std::vector<Case>& cases, const char* mode) {
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT, so one wrong row does not hide the rest. The mode and the row
        // name are printed because every row of every table fails at this same line.
        EXPECT_EQ(key_to_msg(model, c.key), c.want) << mode << ": " << c.what;
    }
}

// Inside the settings h, j, k and l mirror the arrows. The flag in the message is the direction:
// false is up or left, true is down or right.
TEST(KeyToMsg, SettingsOverlay) {
    auto model = base_model();
    // The focus is left as it was, so the overlay has to be looked at before the list; otherwise
    // Down would give SelectNext instead of SettingsMove.
    model.overlay = model::Overlay::Settings;
    // The rows that expect nothing hold keys that mean something in another mode. The letter s is
    // Stop in the default key map, so nullopt for it shows that this overlay does not fall through
    // to the map.
    run_cases(model,
              {
                  {"q closes", ch(U'q'), m::CloseOverlay{}},
                  {"esc closes", key(KeyCode::Esc), m::CloseOverlay{}},
                  {"comma closes", ch(U','), m::CloseOverlay{}},
                  {"enter activates", key(KeyCode::Enter), m::SettingsActivate{}},
                  {"up", key(KeyCode::Up), m::SettingsMove{false}},
                  {"k", ch(U'k'), m::SettingsMove{false}},
                  {"down", key(KeyCode::Down), m::SettingsMove{true}},
                  {"j", ch(U'j'), m::SettingsMove{true}},
                  {"left", key(KeyCode::Left), m::SettingsAdjust{false}},
                  {"h", ch(U'h'), m::SettingsAdjust{false}},
                  {"right", key(KeyCode::Right), m::SettingsAdjust{true}},
                  {"l", ch(U'l'), m::SettingsAdjust{true}},
                  {"? belongs to help", ch(U'?'), std::nullopt},
                  {"r belongs to key bindings", ch(U'r'), std::nullopt},
                  {"key map not consulted", ch(U's'), std::nullopt},
                  {"tab", key(KeyCode::Tab), std::nullopt},
              },
              "settings");
}

// The number in HelpScroll is a signed count of lines: 1 for a line, 10 for a page, negative
// towards the top. The question mark both opens and closes this overlay, while the comma, which
// closes the settings, does nothing here.
TEST(KeyToMsg, HelpOverlay) {
    auto model = base_model();
    model.overlay = model::Overlay::Help;
    // J and K come without the Shift flag and must still page, so here the character alone
    // decides. That differs from a key-map binding such as B, where the flag has to match too.
    run_cases(model,
              {
                  {"q closes", ch(U'q'), m::CloseOverlay{}},
                  {"esc closes", key(KeyCode::Esc), m::CloseOverlay{}},
                  {"? closes", ch(U'?'), m::CloseOverlay{}},
                  {"comma does nothing", ch(U','), std::nullopt},
                  {"enter does nothing", key(KeyCode::Enter), std::nullopt},
                  {"down scrolls a line", key(KeyCode::Down), m::HelpScroll{1}},
                  {"j scrolls a line", ch(U'j'), m::HelpScroll{1}},
                  {"up scrolls back", key(KeyCode::Up), m::HelpScroll{-1}},
                  {"k scrolls back", ch(U'k'), m::HelpScroll{-1}},
                  {"page down", key(KeyCode::PageDown), m::HelpScroll{10}},
                  {"J pages down", ch(U'J'), m::HelpScroll{10}},
                  {"space pages down", ch(U' '), m::HelpScroll{10}},
                  {"page up", key(KeyCode::PageUp), m::HelpScroll{-10}},
                  {"K pages up", ch(U'K'), m::HelpScroll{-10}},
              },
              "help");
}

// The key bindings overlay while it is browsed, with capturing left off. The same q and Enter are
// recorded as chords once capturing is on, so this table and the next one have to be read
// together.
TEST(KeyToMsg, KeybindOverlay) {
    auto model = base_model();
    model.overlay = model::Overlay::Keybind;
    run_cases(model,
              {
                  {"q closes", ch(U'q'), m::CloseOverlay{}},
                  {"esc closes", key(KeyCode::Esc), m::CloseOverlay{}},
                  {"enter captures", key(KeyCode::Enter), m::KeybindStartCapture{}},
                  {"up", key(KeyCode::Up), m::KeybindMove{false}},
                  {"k", ch(U'k'), m::KeybindMove{false}},
                  {"down", key(KeyCode::Down), m::KeybindMove{true}},
                  {"j", ch(U'j'), m::KeybindMove{true}},
                  {"r resets", ch(U'r'), m::KeybindReset{}},
                  {"? does nothing", ch(U'?'), std::nullopt},
                  {"left does nothing", key(KeyCode::Left), std::nullopt},
              },
              "keybind");
}

// While a chord is being captured, the keys that normally drive the overlay lose their meaning.
// Even Esc and q become the new binding instead of closing.
TEST(KeyToMsg, KeybindCapture) {
    auto model = base_model();
    model.overlay = model::Overlay::Keybind;
    // Capture is a flag on top of the Keybind overlay, not an overlay of its own, so both are set.
    model.capturing = true;
    // The return type is spelled out so that the result fits the want field, which is an optional
    // message and not a bare KeybindCaptured.
    auto captured = [](KeyChord c) -> MaybeMsg { return m::KeybindCaptured{c}; };
    // A captured chord keeps Ctrl and Shift but drops Alt, so Alt+x is recorded as plain x. Keys
    // that have no chord form here, such as F5, Up and Backspace, give no message, so the capture
    // is neither finished nor cancelled by them.
    run_cases(
        model,
        {
            {"letter", ch(U'x'), captured(KeyChord::chr(U'x'))},
            {"q is captured, not closing", ch(U'q'), captured(KeyChord::chr(U'q'))},
            {"ctrl letter", ch(U'x', true), captured(KeyChord::chr(U'x', true))},
            {"shift symbol", ch(U'?', false, true), captured(KeyChord::chr(U'?', false, true))},
            {"alt dropped", ch(U'x', false, false, true), captured(KeyChord::chr(U'x'))},
            {"enter", key(KeyCode::Enter), captured(KeyChord::key(SpecialKey::Enter))},
            {"esc", key(KeyCode::Esc), captured(KeyChord::key(SpecialKey::Esc))},
            {"ctrl tab", key(KeyCode::Tab, true), captured(KeyChord::key(SpecialKey::Tab, true))},
            {"left", key(KeyCode::Left), captured(KeyChord::key(SpecialKey::Left))},
            {"shift right", key(KeyCode::Right, false, true),
             captured(KeyChord::key(SpecialKey::Right, false, true))},
            {"space", ch(U' '), captured(KeyChord::chr(U' '))},
            {"F5 waits", fkey(5), std::nullopt},
            {"arrow waits", key(KeyCode::Up), std::nullopt},
            {"backspace waits", key(KeyCode::Backspace), std::nullopt},
            {"back-tab waits", key(KeyCode::BackTab, false, true), std::nullopt},
        },
        "capture");
}

// Typing mode. Letters that are actions elsewhere, such as q and j, have to arrive as text.
TEST(KeyToMsg, SearchLine) {
    auto model = base_model();
    model.browse.search_active = true;
    // Even with the sidebar focused the search line takes the keys.
    model.browse.focus = model::focus::Sidebar{2, 1};
    // Ctrl+U and Ctrl+W clear the line, but Ctrl+A and Ctrl+C lose the modifier and type their
    // letter. Esc submits just as Enter does. A paste is passed on as one message with its newline
    // inside, so the newline in "jazz\nq" does not submit and the q does not arrive as a key.
    run_cases(model,
              {
                  {"ctrl+u clears", ch(U'u', true), m::SearchClear{}},
                  {"ctrl+w clears", ch(U'w', true), m::SearchClear{}},
                  {"ctrl+a types a", ch(U'a', true), m::SearchInput{U'a'}},
                  {"ctrl+c types c", ch(U'c', true), m::SearchInput{U'c'}},
                  {"u types u", ch(U'u'), m::SearchInput{U'u'}},
                  {"q types q", ch(U'q'), m::SearchInput{U'q'}},
                  {"j types j", ch(U'j'), m::SearchInput{U'j'}},
                  {"non-ASCII", ch(U'\u0436'), m::SearchInput{U'\u0436'}},
                  {"backspace", key(KeyCode::Backspace), m::SearchBackspace{}},
                  {"enter submits", key(KeyCode::Enter), m::SearchSubmit{}},
                  {"esc submits", key(KeyCode::Esc), m::SearchSubmit{}},
                  {"tab nothing", key(KeyCode::Tab), std::nullopt},
                  {"down nothing", key(KeyCode::Down), std::nullopt},
                  {"delete nothing", key(KeyCode::Delete), std::nullopt},
                  {"paste as it came", KeyEvent::paste("jazz\nq"), m::Paste{"jazz\nq"}},
              },
              "search");
}

TEST(KeyToMsg, PasteOutsideTheSearchLineDoesNothing) {
    // Pasted text holding action keys must not fire them, in any mode.
    const KeyEvent pasted = KeyEvent::paste("q/fB s,?\r\t");
    // One model is walked through the modes, so the order of the steps matters: each check runs
    // with whatever the earlier ones left set.
    auto model = base_model();
    EXPECT_EQ(key_to_msg(model, pasted), std::nullopt) << "list";
    model.browse.focus = model::focus::Sidebar{1, 3};
    EXPECT_EQ(key_to_msg(model, pasted), std::nullopt) << "sidebar";
    // Back to the list first, so that the overlay checks below do not run with the sidebar still
    // focused.
    model.browse.focus = model::focus::List{};
    // Keybind has to stay last in this list, because the capture check after the loop uses the
    // overlay that the loop leaves behind.
    for (auto overlay : {model::Overlay::Settings, model::Overlay::Help, model::Overlay::Keybind}) {
        model.overlay = overlay;
        EXPECT_EQ(key_to_msg(model, pasted), std::nullopt) << "overlay " << int(overlay);
    }
    // The overlay is still Keybind here, so this puts the model in the same state as the
    // KeybindCapture test. A paste must not be taken for a chord.
    model.capturing = true;
    EXPECT_EQ(key_to_msg(model, pasted), std::nullopt) << "key capture";
}

// The sidebar looks at its own keys first and passes on some of the others to the list and the key
// map.
TEST(KeyToMsg, Sidebar) {
    auto model = base_model();
    model.browse.focus = model::focus::Sidebar{1, 3};
    // The order shows where a key has two meanings. By default h is bound to hiding stations and l
    // to going back to live, yet here both move between filter groups. The letter s is not claimed
    // by the sidebar, so it reaches the key map and stops playback. Esc leaves the sidebar,
    // although in the list it is bound to nothing.
    run_cases(model,
              {
                  {"enter applies", key(KeyCode::Enter), m::FilterActivate{}},
                  {"left", key(KeyCode::Left), m::FilterPrevGroup{}},
                  {"h (not the hide action)", ch(U'h'), m::FilterPrevGroup{}},
                  {"right", key(KeyCode::Right), m::FilterNextGroup{}},
                  {"l", ch(U'l'), m::FilterNextGroup{}},
                  {"up", key(KeyCode::Up), m::FilterUp{}},
                  {"k", ch(U'k'), m::FilterUp{}},
                  {"down", key(KeyCode::Down), m::FilterDown{}},
                  {"j", ch(U'j'), m::FilterDown{}},
                  {"tab", key(KeyCode::Tab), m::ToggleFocus{}},
                  {"esc", key(KeyCode::Esc), m::ToggleFocus{}},
                  {"slash", ch(U'/'), m::SearchStart{}},
                  {"c", ch(U'c'), m::FilterClearGroup{}},
                  {"C", ch(U'C', false, true), m::FilterClearAll{}},
                  {"q", ch(U'q'), m::Quit{}},
                  // The sidebar's arrows and l are its own, shifted or not.
                  {"shift left", key(KeyCode::Left, false, true), m::FilterPrevGroup{}},
                  {"shift right", key(KeyCode::Right, false, true), m::FilterNextGroup{}},
                  // Fall-through to the list and the key map.
                  {"s stops", ch(U's'), m::Stop{}},
                  {"space pauses", ch(U' '), m::TogglePause{}},
                  {"< previous song", ch(U'<'), m::Seek{{audio::Seek::To::PreviousSong, 0}}},
                  {"o sorts", ch(U'o'), m::CycleSort{}},
                  {"page down", key(KeyCode::PageDown), m::PageDown{}},
                  {"f favorite", ch(U'f'), m::ToggleFavorite{}},
                  {"x nothing", ch(U'x'), std::nullopt},
                  {"home nothing", key(KeyCode::Home), std::nullopt},
              },
              "sidebar");
}

// The list has fixed navigation keys and takes the rest from the key map, here with its defaults.
TEST(KeyToMsg, ListWithDefaultKeymap) {
    auto model = base_model();
    // Modifiers are treated differently when a key is looked up. Alt is dropped, so Alt+q still
    // quits. Ctrl is part of the chord, so Ctrl+q matches nothing. Shift must agree with the
    // binding: the default B carries the flag, so a B event without it gives no message, and
    // neither does a plain b.
    run_cases(model,
              {
                  {"down", key(KeyCode::Down), m::SelectNext{}},
                  {"j", ch(U'j'), m::SelectNext{}},
                  {"up", key(KeyCode::Up), m::SelectPrev{}},
                  {"k", ch(U'k'), m::SelectPrev{}},
                  {"shift down", key(KeyCode::Down, false, true), m::PageDown{}},
                  {"page down", key(KeyCode::PageDown), m::PageDown{}},
                  {"J", ch(U'J', false, true), m::PageDown{}},
                  {"shift up", key(KeyCode::Up, false, true), m::PageUp{}},
                  {"page up", key(KeyCode::PageUp), m::PageUp{}},
                  {"K", ch(U'K', false, true), m::PageUp{}},
                  {"o", ch(U'o'), m::CycleSort{}},
                  {"enter plays", key(KeyCode::Enter), m::PlaySelected{}},
                  {"s", ch(U's'), m::Stop{}},
                  {"f", ch(U'f'), m::ToggleFavorite{}},
                  {"shift+b blacklists", ch(U'B', false, true), m::Blacklist{}},
                  {"b alone nothing", ch(U'b'), std::nullopt},
                  {"B without shift flag nothing", ch(U'B'), std::nullopt},
                  {"r", ch(U'r'), m::Shuffle{}},
                  {"h", ch(U'h'), m::ToggleHideUnplayable{}},
                  {"slash", ch(U'/'), m::SearchStart{}},
                  {"comma", ch(U','), m::OpenSettings{}},
                  {"?", ch(U'?'), m::OpenHelp{}},
                  {"]", ch(U']'), m::VolumeUp{}},
                  {"[", ch(U'['), m::VolumeDown{}},
                  {"tab", key(KeyCode::Tab), m::ToggleFocus{}},
                  {"q", ch(U'q'), m::Quit{}},
                  {"alt ignored", ch(U'q', false, false, true), m::Quit{}},
                  {"ctrl+c nothing", ch(U'c', true), std::nullopt},
                  {"ctrl+q nothing", ch(U'q', true), std::nullopt},
                  {"esc unbound", key(KeyCode::Esc), std::nullopt},
                  {"ctrl+enter unbound", key(KeyCode::Enter, true), std::nullopt},
                  {"home", key(KeyCode::Home), std::nullopt},
                  {"backspace", key(KeyCode::Backspace), std::nullopt},
                  {"delete", key(KeyCode::Delete), std::nullopt},
                  {"insert", key(KeyCode::Insert), std::nullopt},
                  {"F1", fkey(1), std::nullopt},
                  {"back-tab", key(KeyCode::BackTab, false, true), std::nullopt},
              },
              "list");
}

// The keys that move through the buffered stream, all of them ordinary key-map bindings that can
// be changed.
TEST(KeyToMsg, TimeshiftKeysOverTheList) {
    using To = audio::Seek::To;
    auto model = base_model();
    // The number in Seek is in milliseconds and negative means back: Left is 10 seconds back, so
    // -10000, and Shift+Left is 60 seconds back, so -60000. It is 0 for the targets that are not a
    // distance, such as Live. Ctrl+Left matches nothing, because the binding of Left has no Ctrl.
    run_cases(model,
              {
                  {"space", ch(U' '), m::TogglePause{}},
                  {"ctrl+space nothing", ch(U' ', true), std::nullopt},
                  {"left", key(KeyCode::Left), m::Seek{{To::By, -10000}}},
                  {"right", key(KeyCode::Right), m::Seek{{To::By, 10000}}},
                  {"shift left", key(KeyCode::Left, false, true), m::Seek{{To::By, -60000}}},
                  {"shift right", key(KeyCode::Right, false, true), m::Seek{{To::By, 60000}}},
                  {"ctrl left nothing", key(KeyCode::Left, true), std::nullopt},
                  {"<", ch(U'<'), m::Seek{{To::PreviousSong, 0}}},
                  {">", ch(U'>'), m::Seek{{To::NextSong, 0}}},
                  {"l", ch(U'l'), m::Seek{{To::Live, 0}}},
                  {"L is like, not live", ch(U'L', false, true), m::LikeSong{}},
                  {"w", ch(U'w'), m::KeepSong{}},
                  {"R", ch(U'R', false, true), m::ToggleRecording{}},
                  {"S", ch(U'S', false, true), m::ToggleSongList{}},
                  {"s still stops", ch(U's'), m::Stop{}},
                  {"up stays the cursor", key(KeyCode::Up), m::SelectPrev{}},
              },
              "list");
    // A rebound arrow: the new key seeks, the old one is free.
    model.keymap.set(Action::SeekBack, KeyChord::chr(U','));
    // The comma is now bound to both OpenSettings and SeekBack, since set does not take a chord
    // away from its former owner. OpenSettings comes earlier in the order of actions, so it
    // answers.
    EXPECT_EQ(key_to_msg(model, ch(U',')), MaybeMsg(m::OpenSettings{})) << "earlier action wins";
    model.keymap.set(Action::SeekBack, KeyChord::chr(U'H', false, true));
    EXPECT_EQ(key_to_msg(model, ch(U'H', false, true)), MaybeMsg(m::Seek{{To::By, -10000}}));
    // An action holds one chord, so setting H replaced the default and Left is left without a
    // meaning. Shift+Left is a separate action with its own chord.
    EXPECT_EQ(key_to_msg(model, key(KeyCode::Left)), std::nullopt);
}

// The song list has its own cursor keys and lets only part of the key map through.
TEST(KeyToMsg, SongListOverlay) {
    using To = audio::Seek::To;
    auto model = base_model();
    model.overlay = model::Overlay::SongList;
    // Playback keys such as space, Left, l and the volume keep working over this overlay, while f
    // and the slash are bound in the key map but are held back. S closes through ToggleSongList,
    // the message that also opens the list, whereas Esc and q send CloseOverlay. The paste holds w
    // and l, which would each act if they were read as keys.
    run_cases(model,
              {
                  {"esc closes", key(KeyCode::Esc), m::CloseOverlay{}},
                  {"q closes", ch(U'q'), m::CloseOverlay{}},
                  {"S closes", ch(U'S', false, true), m::ToggleSongList{}},
                  {"up", key(KeyCode::Up), m::SongListMove{false}},
                  {"k", ch(U'k'), m::SongListMove{false}},
                  {"down", key(KeyCode::Down), m::SongListMove{true}},
                  {"j", ch(U'j'), m::SongListMove{true}},
                  {"enter plays from there", key(KeyCode::Enter), m::SongListPlay{}},
                  {"w keeps", ch(U'w'), m::KeepSong{}},
                  {"space pauses", ch(U' '), m::TogglePause{}},
                  {"left seeks", key(KeyCode::Left), m::Seek{{To::By, -10000}}},
                  {"l live", ch(U'l'), m::Seek{{To::Live, 0}}},
                  {"R records", ch(U'R', false, true), m::ToggleRecording{}},
                  {"volume", ch(U']'), m::VolumeUp{}},
                  {"s stops", ch(U's'), m::Stop{}},
                  {"f is the list's", ch(U'f'), std::nullopt},
                  {"/ nothing", ch(U'/'), std::nullopt},
                  {"paste nothing", KeyEvent::paste("w l"), std::nullopt},
              },
              "song list");
}

// Overlay::Songs is a different overlay from Overlay::SongList above, and S pressed in it asks for
// the other one.
TEST(KeyToMsg, SongLogTakesTheTimeshiftKeys) {
    auto model = base_model();
    model.overlay = model::Overlay::Songs;
    // Down gives the same SelectNext that the list uses, not SongListMove, so the two song
    // overlays do not share their cursor messages.
    run_cases(model,
              {
                  {"space pauses", ch(U' '), m::TogglePause{}},
                  {"right seeks", key(KeyCode::Right), m::Seek{{audio::Seek::To::By, 10000}}},
                  {"S opens the song list", ch(U'S', false, true), m::ToggleSongList{}},
                  {"down stays its cursor", key(KeyCode::Down), m::SelectNext{}},
              },
              "song log");
    // This overlay has a search flag of its own, separate from browse.search_active. Once it is
    // set, typing has to be checked before the playback keys, or a space could never be typed.
    model.songs.search_active = true;
    EXPECT_EQ(key_to_msg(model, ch(U' ')), MaybeMsg(m::SearchInput{U' '})) << "typing";
}

// Changed bindings against the keys that cannot be changed. Each set below replaces the default
// chord of one action.
TEST(KeyToMsg, ListWithCustomKeymap) {
    auto model = base_model();
    model.keymap.set(Action::Quit, KeyChord::chr(U'q', true));
    model.keymap.set(Action::Stop, KeyChord::chr(U'j'));  // fixed key wins
    // Esc has no fixed meaning in the list, so a binding to it takes effect, unlike the j above.
    model.keymap.set(Action::Shuffle, KeyChord::key(SpecialKey::Esc));
    model.keymap.set(Action::OpenHelp, KeyChord::chr(U'\u00e9'));
    // Letters are compared without folding case: the binding is the small accented letter, and its
    // capital finds nothing. The plain q is free because Quit now needs Ctrl.
    run_cases(model,
              {
                  {"q no longer quits", ch(U'q'), std::nullopt},
                  {"ctrl+q quits", ch(U'q', true), m::Quit{}},
                  {"j stays navigation", ch(U'j'), m::SelectNext{}},
                  {"esc shuffles", key(KeyCode::Esc), m::Shuffle{}},
                  {"non-ASCII binding", ch(U'\u00e9'), m::OpenHelp{}},
                  {"case matters", ch(U'\u00c9'), std::nullopt},
              },
              "custom list");

    // In the sidebar q stays fixed whatever the binding.
    model.browse.focus = model::focus::Sidebar{};
    EXPECT_EQ(key_to_msg(model, ch(U'q')), MaybeMsg(m::Quit{}));
    // Two actions on one chord: the earlier action wins.
    auto shared = base_model();
    // Stop already has s by default, so from here on both actions share it.
    shared.keymap.set(Action::Quit, KeyChord::chr(U's'));
    // Stop stands before Quit in the order of actions, and that order decides, not which binding
    // was set last.
    EXPECT_EQ(key_to_msg(shared, ch(U's')), MaybeMsg(m::Stop{}));
}

// Checks action_msg directly, without a key event or a key map, so it also covers actions that no
// table above presses a key for, such as Vote and SleepTimer.
TEST(KeyToMsg, EveryActionHasItsMessage) {
    const std::vector<std::pair<Action, Msg>> table = {
        {Action::Play, m::PlaySelected{}},
        {Action::Stop, m::Stop{}},
        {Action::ToggleFavorite, m::ToggleFavorite{}},
        {Action::Blacklist, m::Blacklist{}},
        {Action::Shuffle, m::Shuffle{}},
        {Action::ToggleHideUnplayable, m::ToggleHideUnplayable{}},
        {Action::EnterSearch, m::SearchStart{}},
        {Action::OpenSettings, m::OpenSettings{}},
        {Action::OpenHelp, m::OpenHelp{}},
        {Action::VolumeUp, m::VolumeUp{}},
        {Action::VolumeDown, m::VolumeDown{}},
        {Action::FocusFilters, m::ToggleFocus{}},
        {Action::Quit, m::Quit{}},
        {Action::SleepTimer, m::CycleSleepTimer{}},
        {Action::SongLog, m::ToggleSongLog{}},
        {Action::CopyTitle, m::CopyTitle{}},
        {Action::LikeSong, m::LikeSong{}},
        {Action::AddStation, m::OpenStationForm{}},
        {Action::EditStation, m::EditStation{}},
        {Action::DeleteStation, m::DeleteStation{}},
        {Action::Vote, m::Vote{}},
        {Action::Pause, m::TogglePause{}},
        {Action::SeekBack, m::Seek{{audio::Seek::To::By, -10000}}},
        {Action::SeekForward, m::Seek{{audio::Seek::To::By, 10000}}},
        {Action::SeekBackLong, m::Seek{{audio::Seek::To::By, -60000}}},
        {Action::SeekForwardLong, m::Seek{{audio::Seek::To::By, 60000}}},
        {Action::PreviousSong, m::Seek{{audio::Seek::To::PreviousSong, 0}}},
        {Action::NextSong, m::Seek{{audio::Seek::To::NextSong, 0}}},
        {Action::Live, m::Seek{{audio::Seek::To::Live, 0}}},
        {Action::KeepSong, m::KeepSong{}},
        {Action::Record, m::ToggleRecording{}},
        {Action::SongList, m::ToggleSongList{}},
    };
    // A new action raises kActionCount, so this fails until the action has a row here.
    ASSERT_EQ(table.size(), keybind::kActionCount);
    // The rows are looked up by their action, so unlike the table in the keybind test their order
    // does not matter.
    for (const auto& [action, msg] : table)
        EXPECT_EQ(action_msg(action), msg) << keybind::name(action);
}

}  // namespace
}  // namespace orvane::tui::key_input
