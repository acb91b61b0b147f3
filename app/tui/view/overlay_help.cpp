#include "app/tui/view/overlay_help.hpp"

#include <algorithm>

#include "app/tui/view/draw.hpp"
#include "app/tui/view/overlay.hpp"

namespace orvane::tui::view::overlay_help {

namespace {

using keybind::Action;

// "  " + the key column (10 characters wide) + what it does.
std::string key_line(std::string_view keys, std::string_view what) {
    return "  " + pad_chars(keys, 10) + std::string(what);
}

// One action's line: its default key and its help text. Tab is spelled out
// beside its arrow, which few keyboards print on the key.
std::string action_line(Action a) {
    std::string keys = default_key(a);
    if (keybind::default_chord(a).code == keybind::ChordCode::special(keybind::SpecialKey::Tab))
        keys += " tab";
    return key_line(keys, keybind::help_text(a));
}

// Two actions of one help text (back and forward) on one line.
std::string pair_line(Action first, Action second) {
    return key_line(default_key(first) + " " + default_key(second), keybind::help_text(first));
}

std::vector<std::string> build_lines() {
    return {
        "PLAYBACK & LIST",
        key_line("↑↓ j k", "move cursor"),
        key_line("⇕ J K", "page (10 rows)"),
        action_line(Action::Play),
        action_line(Action::Shuffle),
        key_line("o", "cycle sort (default/name/country/bitrate)"),
        action_line(Action::Stop),
        action_line(Action::ToggleFavorite),
        action_line(Action::Blacklist),
        // The two volume keys share a line.
        pair_line(Action::VolumeDown, Action::VolumeUp),
        action_line(Action::SleepTimer),
        action_line(Action::Vote),
        action_line(Action::AddStation),
        action_line(Action::EditStation),
        action_line(Action::DeleteStation),
        "",
        "TIME-SHIFT (the station heard)",
        action_line(Action::Pause),
        // Each pair of opposite moves shares a line.
        pair_line(Action::SeekBack, Action::SeekForward),
        pair_line(Action::SeekBackLong, Action::SeekForwardLong),
        pair_line(Action::PreviousSong, Action::NextSong),
        action_line(Action::Live),
        action_line(Action::KeepSong),
        action_line(Action::Record),
        action_line(Action::SongList),
        "",
        "SONGS",
        action_line(Action::SongLog),
        action_line(Action::LikeSong),
        action_line(Action::CopyTitle),
        "",
        "FILTERS & STATUS",
        action_line(Action::FocusFilters),
        key_line("h l ←→", "switch group (in filters)"),
        key_line("c / C", "clear group / all"),
        action_line(Action::EnterSearch),
        action_line(Action::ToggleHideUnplayable),
        "  status: all · favorites · recent · blocked",
        "  ✗ dead   ⚠ unstable (he-aac / aac+)",
        "",
        "OVERLAYS",
        action_line(Action::OpenSettings),
        "    leveling: every station at one loudness",
        "    target LUFS: that loudness (←→ to change)",
        action_line(Action::OpenHelp),
        // Esc closes an overlay; the quit key closes it too, or quits.
        key_line("esc / " + default_key(Action::Quit),
                 "dismiss / " + std::string(keybind::help_text(Action::Quit))),
    };
}

}  // namespace

// Shows the default keys even after the key map was changed.
const std::vector<std::string_view>& help_lines() {
    static const std::vector<std::string> text = build_lines();
    static const std::vector<std::string_view> lines(text.begin(), text.end());
    return lines;
}

void render(const model::Model& m, const theme::Palette& p, term::Buffer& buf, term::Rect area) {
    const auto& all = help_lines();
    const size_t top = std::min(m.help_top, all.size());
    const size_t inside = area.height > 2 ? area.height - 2u : 0u;
    std::vector<term::Line> lines;
    lines.reserve(all.size() - top);
    for (size_t i = top; i < all.size(); ++i) lines.emplace_back(std::string(all[i]), fg(p.fg));
    // The title says where more of the text is.
    const bool above = top > 0, below = all.size() - top > inside;
    std::string title = "help · keybindings";
    if (above || below) title += above && below ? " ↑↓" : above ? " ↑" : " ↓";
    draw_overlay_box(p, buf, area, title, lines);
}

}  // namespace orvane::tui::view::overlay_help
