/*
 * Turns one terminal key event into at most one message by trying the modes in a fixed order: an
 * open overlay takes the key first, then an active search line, then the filter sidebar, then the
 * station list. Where a mode consults the model's key map, it tests its fixed keys first, so an
 * action bound to one of those has no effect there. Only the sidebar passes an unmatched key on,
 * to the station list; elsewhere it is dropped. The model is read to pick the mode and is not
 * changed here: the returned message carries the request.
 */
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

// The seek keys' steps.
constexpr int64_t kShortSeekMs = 10'000;
constexpr int64_t kLongSeekMs = 60'000;

// Compares the character alone and ignores the modifier flags. Upper case counts as another
// character, so U'J' and U'j' can mean different things.
bool is_char(const KeyEvent& k, char32_t c) { return k.code == KeyCode::Char && k.ch == c; }

// The chord of a key that can be bound: a character, Enter, Esc, Tab, Left
// or Right, with the event's Ctrl and Shift (Alt is never part of a chord).
// Up and Down stay the cursor's.
std::optional<KeyChord> chord_of(const KeyEvent& k) {
    switch (k.code) {
        // Chord equality includes Shift, so an event for B matches the default blacklist binding
        // only when its shift flag is set.
        case KeyCode::Char: return KeyChord::chr(k.ch, k.ctrl, k.shift);
        case KeyCode::Enter: return KeyChord::key(SpecialKey::Enter, k.ctrl, k.shift);
        case KeyCode::Esc: return KeyChord::key(SpecialKey::Esc, k.ctrl, k.shift);
        case KeyCode::Tab: return KeyChord::key(SpecialKey::Tab, k.ctrl, k.shift);
        case KeyCode::Left: return KeyChord::key(SpecialKey::Left, k.ctrl, k.shift);
        case KeyCode::Right: return KeyChord::key(SpecialKey::Right, k.ctrl, k.shift);
        // Paste, Backspace and the paging keys among others end here, which is what keeps pasted
        // text from reaching the key map.
        default: return std::nullopt;
    }
}

// The action bound to the key, when it is one of those `allowed` says
// make sense where the key was pressed.
template <class Allowed>
MaybeMsg allowed_action(const model::Model& model, const KeyEvent& k, Allowed allowed) {
    // Only the first action bound to the chord is put to `allowed`. If shuffle and pause are both
    // bound to the space bar, shuffle comes first in action order; over the song list it is
    // refused and pause is not tried in its place.
    auto chord = chord_of(k);
    if (!chord) return std::nullopt;
    const std::optional<Action> action = model.keymap.action_for(*chord);
    if (!action || !allowed(*action)) return std::nullopt;
    return action_msg(*action);
}

// Beside what is listed, the sound's own keys work over a list overlay.
bool sound_action(Action a) { return keybind::sound_key(a); }

// Kept as a signed int because help_key also negates it to scroll up.
constexpr int kHelpPage = static_cast<int>(model::kPageRows);

// The arrows and the letters h, j, k, l act alike. Shift is not looked at, so a caller that gives
// Shift+Up its own meaning must test for that before calling these.
bool is_up(const KeyEvent& k) { return k.code == KeyCode::Up || is_char(k, U'k'); }
bool is_down(const KeyEvent& k) { return k.code == KeyCode::Down || is_char(k, U'j'); }
bool is_left(const KeyEvent& k) { return k.code == KeyCode::Left || is_char(k, U'h'); }
bool is_right(const KeyEvent& k) { return k.code == KeyCode::Right || is_char(k, U'l'); }

// Sees neither q nor Esc, which overlay_key has already turned into a close. The comma is fixed
// here, so it closes the settings even when the action that opens them is bound to another key. In
// the messages, true means down or right.
MaybeMsg settings_key(const KeyEvent& k) {
    if (is_char(k, U',')) return m::CloseOverlay{};
    if (k.code == KeyCode::Enter) return m::SettingsActivate{};
    if (is_up(k)) return m::SettingsMove{false};
    if (is_down(k)) return m::SettingsMove{true};
    if (is_left(k)) return m::SettingsAdjust{false};
    if (is_right(k)) return m::SettingsAdjust{true};
    return std::nullopt;
}

// The letters K and J page because is_up and is_down accept only the lower-case ones. A shifted
// arrow still scrolls by one row, since the row tests come first and ignore Shift.
MaybeMsg help_key(const KeyEvent& k) {
    if (is_char(k, U'?')) return m::CloseOverlay{};
    if (is_up(k)) return m::HelpScroll{-1};
    if (is_down(k)) return m::HelpScroll{1};
    if (k.code == KeyCode::PageUp || is_char(k, U'K')) return m::HelpScroll{-kHelpPage};
    if (k.code == KeyCode::PageDown || is_char(k, U'J') || is_char(k, U' '))
        return m::HelpScroll{kHelpPage};
    return std::nullopt;
}

// Runs only while no capture is pending; during one, overlay_key takes the key itself, so Enter
// and r can then be bound like other keys.
MaybeMsg keybind_overlay_key(const KeyEvent& k) {
    if (k.code == KeyCode::Enter) return m::KeybindStartCapture{};
    if (is_up(k)) return m::KeybindMove{false};
    if (is_down(k)) return m::KeybindMove{true};
    if (is_char(k, U'r')) return m::KeybindReset{};
    return std::nullopt;
}

// Declared ahead because songs_key shares both with the station list's own handling.
MaybeMsg search_key(const KeyEvent& k);
MaybeMsg cursor_key(const KeyEvent& k);

// The song view: its list and search line, its liked-only switch, and the
// actions that make sense over it.
MaybeMsg songs_key(const model::Model& model, const KeyEvent& k) {
    // Must come first: while the search line is active, q and / are text, and Esc ends the search
    // instead of closing the view.
    if (model.songs.search_active) return search_key(k);
    if (is_char(k, U'q') || k.code == KeyCode::Esc) return m::CloseOverlay{};
    if (k.code == KeyCode::Enter) return m::PlaySelected{};
    if (k.code == KeyCode::Tab) return m::SongsToggleLiked{};
    if (is_char(k, U'/')) return m::SearchStart{};
    if (auto moved = cursor_key(k)) return moved;
    // The song log's own action is let through so that its key, N by default, can toggle the view
    // from inside it. Left and Right also get this far, because cursor_key leaves them alone, and
    // seek by default.
    return allowed_action(model, k, [](Action a) {
        return sound_action(a) || a == Action::SongLog || a == Action::CopyTitle ||
               a == Action::LikeSong;
    });
}

// The songs of the time-shift buffer: the cursor, Enter to play from one,
// and the sound's keys (the keep key keeps the song under the cursor).
MaybeMsg song_list_key(const model::Model& model, const KeyEvent& k) {
    if (is_char(k, U'q') || k.code == KeyCode::Esc) return m::CloseOverlay{};
    if (k.code == KeyCode::Enter) return m::SongListPlay{};
    if (is_up(k)) return m::SongListMove{false};
    if (is_down(k)) return m::SongListMove{true};
    // The song list's own action counts as a sound key, so its toggle passes this filter as well.
    return allowed_action(model, k, sound_action);
}

// Every key types into the form but those that move, save or leave it.
MaybeMsg station_form_key(const KeyEvent& k) {
    switch (k.code) {
        case KeyCode::Char:
            if (k.ctrl && (k.ch == U'u' || k.ch == U'w')) return m::FormClear{};
            // Has to follow the clearing keys above. It drops the remaining Ctrl combinations,
            // which would otherwise type their bare letter into the form.
            if (k.ctrl) return std::nullopt;
            return m::FormInput{k.ch};
        case KeyCode::Paste: return m::Paste{k.text};
        case KeyCode::Backspace: return m::FormBackspace{};
        // Plain Tab gives true, the next field; with Shift it gives false, the same as BackTab
        // below.
        case KeyCode::Tab: return m::FormMove{!k.shift};
        case KeyCode::BackTab:
        case KeyCode::Up: return m::FormMove{false};
        case KeyCode::Down: return m::FormMove{true};
        case KeyCode::Enter: return m::FormSubmit{};
        case KeyCode::Esc: return m::CloseOverlay{};
        default: return std::nullopt;
    }
}

MaybeMsg overlay_key(const model::Model& model, const KeyEvent& k) {
    using model::Overlay;
    // These overlays are dispatched before the shared test for q and Esc because they need those
    // keys themselves: the form, for one, must accept a typed q.
    if (model.overlay == Overlay::Songs) return songs_key(model, k);
    if (model.overlay == Overlay::StationForm) return station_form_key(k);
    if (model.overlay == Overlay::SongList) return song_list_key(model, k);
    // Also ahead of the closing test, since q and Esc are bindable: pressed during a capture, they
    // become the new chord and do not close the overlay.
    if (model.overlay == Overlay::Keybind && model.capturing) {
        // Anything but a bindable key keeps the capture waiting.
        if (auto chord = chord_of(k)) return m::KeybindCaptured{*chord};
        return std::nullopt;
    }
    if (is_char(k, U'q') || k.code == KeyCode::Esc) return m::CloseOverlay{};
    switch (model.overlay) {
        case Overlay::Settings: return settings_key(k);
        case Overlay::Help: return help_key(k);
        case Overlay::Keybind: return keybind_overlay_key(k);
        // The first three have returned above, and key_to_msg does not call this with None. Naming
        // them instead of using a default lets a compiler warn when a new overlay is not handled.
        case Overlay::Songs:
        case Overlay::StationForm:
        case Overlay::SongList:
        case Overlay::None: break;
    }
    return std::nullopt;
}

// Serves the station search and the song view's search alike. Enter and Esc give the same message,
// so neither is a separate cancel.
MaybeMsg search_key(const KeyEvent& k) {
    if (k.code == KeyCode::Char) {
        if (k.ctrl && (k.ch == U'u' || k.ch == U'w')) return m::SearchClear{};
        return m::SearchInput{k.ch};
    }
    if (k.code == KeyCode::Paste) return m::Paste{k.text};
    if (k.code == KeyCode::Backspace) return m::SearchBackspace{};
    if (k.code == KeyCode::Enter || k.code == KeyCode::Esc) return m::SearchSubmit{};
    return std::nullopt;
}

// Nothing means the key falls through to the station list.
MaybeMsg sidebar_key(const KeyEvent& k) {
    // Keys matched here hide their list meaning while the sidebar has the focus: h, by default the
    // hide switch, goes to the previous group, and l goes to the next one instead of back to live.
    if (k.code == KeyCode::Enter) return m::FilterActivate{};
    if (is_left(k)) return m::FilterPrevGroup{};
    if (is_right(k)) return m::FilterNextGroup{};
    if (is_up(k)) return m::FilterUp{};
    if (is_down(k)) return m::FilterDown{};
    // Fixed ways out, which work even when the filter focus action has been bound to another key.
    if (k.code == KeyCode::Tab || k.code == KeyCode::Esc) return m::ToggleFocus{};
    if (is_char(k, U'/')) return m::SearchStart{};
    if (is_char(k, U'c')) return m::FilterClearGroup{};
    if (is_char(k, U'C')) return m::FilterClearAll{};
    if (is_char(k, U'q')) return m::Quit{};
    return std::nullopt;
}

// The fixed keys of a list's cursor: rows and pages.
MaybeMsg cursor_key(const KeyEvent& k) {
    // The shifted arrows must be tested before the plain ones: is_down ignores Shift, so in the
    // other order Shift+Down would move one row instead of a page.
    if ((k.code == KeyCode::Down && k.shift) || k.code == KeyCode::PageDown || is_char(k, U'J')) {
        return m::PageDown{};
    }
    if ((k.code == KeyCode::Up && k.shift) || k.code == KeyCode::PageUp || is_char(k, U'K')) {
        return m::PageUp{};
    }
    if (is_down(k)) return m::SelectNext{};
    if (is_up(k)) return m::SelectPrev{};
    return std::nullopt;
}

MaybeMsg list_key(const model::Model& model, const KeyEvent& k) {
    // An action bound to j, k, J, K or o cannot fire from the list, because these fixed keys
    // return first.
    if (auto moved = cursor_key(k)) return moved;
    if (is_char(k, U'o')) return m::CycleSort{};
    return allowed_action(model, k, [](Action) { return true; });
}

}  // namespace

// Has no default case, so a compiler can point out an action added to the table without a message
// here.
Msg action_msg(Action action) {
    switch (action) {
        case Action::Play: return m::PlaySelected{};
        case Action::Stop: return m::Stop{};
        case Action::ToggleFavorite: return m::ToggleFavorite{};
        case Action::Blacklist: return m::Blacklist{};
        case Action::Shuffle: return m::Shuffle{};
        case Action::ToggleHideUnplayable: return m::ToggleHideUnplayable{};
        case Action::EnterSearch: return m::SearchStart{};
        case Action::OpenSettings: return m::OpenSettings{};
        case Action::OpenHelp: return m::OpenHelp{};
        case Action::VolumeUp: return m::VolumeUp{};
        case Action::VolumeDown: return m::VolumeDown{};
        case Action::FocusFilters: return m::ToggleFocus{};
        case Action::Quit: return m::Quit{};
        case Action::SleepTimer: return m::CycleSleepTimer{};
        case Action::SongLog: return m::ToggleSongLog{};
        case Action::CopyTitle: return m::CopyTitle{};
        case Action::LikeSong: return m::LikeSong{};
        case Action::AddStation: return m::OpenStationForm{};
        case Action::EditStation: return m::EditStation{};
        case Action::DeleteStation: return m::DeleteStation{};
        case Action::Vote: return m::Vote{};
        case Action::Pause: return m::TogglePause{};
        // The offset is in signed milliseconds: ten seconds back is -10000. Jumps to a song or to
        // live name their target and carry 0.
        case Action::SeekBack: return m::Seek{{audio::Seek::To::By, -kShortSeekMs}};
        case Action::SeekForward: return m::Seek{{audio::Seek::To::By, kShortSeekMs}};
        case Action::SeekBackLong: return m::Seek{{audio::Seek::To::By, -kLongSeekMs}};
        case Action::SeekForwardLong: return m::Seek{{audio::Seek::To::By, kLongSeekMs}};
        case Action::PreviousSong: return m::Seek{{audio::Seek::To::PreviousSong, 0}};
        case Action::NextSong: return m::Seek{{audio::Seek::To::NextSong, 0}};
        case Action::Live: return m::Seek{{audio::Seek::To::Live, 0}};
        case Action::KeepSong: return m::KeepSong{};
        case Action::Record: return m::ToggleRecording{};
        case Action::SongList: return m::ToggleSongList{};
    }
    return m::CloseOverlay{};  // not reached: every action is listed above
}

std::optional<Msg> key_to_msg(const model::Model& model, const KeyEvent& key) {
    if (model.overlay != model::Overlay::None) return overlay_key(model, key);
    if (model.browse.search_active) return search_key(key);
    if (model.browse.sidebar() != nullptr) {
        // A key the sidebar does not use goes on to the list, so PageDown still pages the stations
        // while the filters have the focus.
        if (auto msg = sidebar_key(key)) return msg;
    }
    return list_key(model, key);
}

}  // namespace orvane::tui::key_input
