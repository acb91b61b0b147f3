#pragma once
// The vocabulary of the interactive mode: every input to `update` is a Msg
// (keys, engine statuses, worker replies, the frame tick) and every outside
// action it asks for is an Effect, which the main loop's effect runner carries
// out. Both are plain values moved from producer to consumer.

#include <chrono>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/tui/keybind.hpp"
#include "app/tui/model.hpp"
#include "core/audio/command.hpp"
#include "core/audio/media.hpp"
#include "core/catalog/facets.hpp"
#include "core/catalog/filter.hpp"
#include "core/util/fieldless.hpp"

namespace orvane::tui::message {

using Instant = std::chrono::steady_clock::time_point;

namespace msg {
using fieldless_equality::operator==;  // for the data-less kinds below

struct Quit {};
struct OpenSettings {};
struct OpenHelp {};
struct CloseOverlay {};
struct SettingsMove {
    bool down = true;
    bool operator==(const SettingsMove&) const = default;
};
struct SettingsActivate {};
struct SettingsAdjust {
    bool increase = true;
    bool operator==(const SettingsAdjust&) const = default;
};
struct KeybindMove {
    bool down = true;
    bool operator==(const KeybindMove&) const = default;
};
struct KeybindStartCapture {};
struct KeybindCaptured {
    keybind::KeyChord chord;
    bool operator==(const KeybindCaptured&) const = default;
};
struct KeybindReset {};
struct SelectNext {};
struct SelectPrev {};
struct PageDown {};
struct PageUp {};
struct SearchStart {};
struct SearchInput {
    char32_t ch = 0;  // one Unicode scalar
    bool operator==(const SearchInput&) const = default;
};
struct SearchBackspace {};
struct SearchClear {};
struct SearchSubmit {};
struct PlaySelected {};
struct Shuffle {};
struct CycleSort {};
struct ToggleHideUnplayable {};
struct Stop {};
struct ToggleFavorite {};
struct Blacklist {};
struct VolumeUp {};
struct VolumeDown {};
struct AudioStatus {
    audio::Status status;
    bool operator==(const AudioStatus&) const = default;
};
struct SearchResults {
    std::vector<model::StationRow> rows;
    bool operator==(const SearchResults&) const = default;
};
struct SearchFailed {
    std::string error;  // one-line error text of the failed search
    bool operator==(const SearchFailed&) const = default;
};
struct OfflineMode {
    bool offline = false;  // true: the cache answered after the online search failed
    bool operator==(const OfflineMode&) const = default;
};
struct PlayStation {
    model::StationRow row;
    bool operator==(const PlayStation&) const = default;
};
struct ToggleFocus {};
struct FilterNextGroup {};
struct FilterPrevGroup {};
struct FilterDown {};
struct FilterUp {};
struct FilterActivate {};
struct FilterClearGroup {};
struct FilterClearAll {};
struct FacetsLoaded {
    catalog::Facets facets;
    bool operator==(const FacetsLoaded&) const = default;
};
// Stations' learned loudness (LUFS) by uuid: all of them at start, then
// each as it is refined.
struct LoudnessLearned {
    std::vector<std::pair<std::string, double>> entries;
    bool operator==(const LoudnessLearned&) const = default;
};
struct Paste {
    std::string text;  // as the terminal delivered it: unchecked
    bool operator==(const Paste&) const = default;
};
struct Tick {
    Instant now;  // monotonic clock at the end of the frame
    bool operator==(const Tick&) const = default;
};
// A call from a desktop media control (MPRIS).
struct Remote {
    audio::media::Command command;
    bool operator==(const Remote&) const = default;
};
// The volume set directly (mouse, media control): clamped and rounded to
// the 5% steps of the volume keys.
struct SetVolume {
    float level = 0.0f;
    bool operator==(const SetVolume&) const = default;
};
// A left click on display row `row` of the list at `at`.
struct ClickRow {
    size_t row = 0;
    Instant at;
    bool operator==(const ClickRow&) const = default;
};
// The mouse wheel over the list: the cursor moves `rows` (negative: up).
struct ScrollList {
    int rows = 0;
    bool operator==(const ScrollList&) const = default;
};
// A click on option `option` of sidebar group `group`: it is focused and
// applied as Enter would.
struct FilterPick {
    size_t group = 0;
    size_t option = 0;
    bool operator==(const FilterPick&) const = default;
};
struct CycleSleepTimer {};

}  // namespace msg

// Every message `update` handles.
using Msg = std::variant<
    msg::Quit, msg::OpenSettings, msg::OpenHelp, msg::CloseOverlay, msg::SettingsMove,
    msg::SettingsActivate, msg::SettingsAdjust, msg::KeybindMove, msg::KeybindStartCapture,
    msg::KeybindCaptured, msg::KeybindReset, msg::SelectNext, msg::SelectPrev, msg::PageDown,
    msg::PageUp, msg::SearchStart, msg::SearchInput, msg::SearchBackspace, msg::SearchClear,
    msg::SearchSubmit, msg::PlaySelected, msg::Shuffle, msg::CycleSort, msg::ToggleHideUnplayable,
    msg::Stop, msg::ToggleFavorite, msg::Blacklist, msg::VolumeUp, msg::VolumeDown,
    msg::AudioStatus, msg::SearchResults, msg::SearchFailed, msg::OfflineMode, msg::PlayStation,
    msg::ToggleFocus, msg::FilterNextGroup, msg::FilterPrevGroup, msg::FilterDown, msg::FilterUp,
    msg::FilterActivate, msg::FilterClearGroup, msg::FilterClearAll, msg::FacetsLoaded, msg::Tick,
    msg::Remote, msg::SetVolume, msg::ClickRow, msg::ScrollList, msg::FilterPick,
    msg::CycleSleepTimer, msg::Paste, msg::LoudnessLearned>;

namespace effect {
using fieldless_equality::operator==;  // for the data-less kinds below

struct Search {
    model::BrowseFilters filters;
    catalog::SearchQuery query;
    bool operator==(const Search&) const = default;
};
struct Play {
    std::string url;
    bool operator==(const Play&) const = default;
};
struct Stop {};
struct SetVolume {
    float volume = 0.0f;
    bool operator==(const SetVolume&) const = default;
};
struct SetCrossfade {
    bool enabled = true;
    bool operator==(const SetCrossfade&) const = default;
};
struct ToggleFavorite {
    std::string uuid;
    bool operator==(const ToggleFavorite&) const = default;
};
struct Blacklist {
    std::string uuid;
    bool operator==(const Blacklist&) const = default;
};
struct RecordHistory {
    std::string uuid;
    bool operator==(const RecordHistory&) const = default;
};
struct RecordFailure {
    std::string uuid;
    bool operator==(const RecordFailure&) const = default;
};
struct SaveLists {};
// Tells the directory a station of the catalog was started by the user.
struct ReportClick {
    std::string uuid;
    bool operator==(const ReportClick&) const = default;
};

}  // namespace effect

// Every effect `update` can ask for.
using Effect = std::variant<effect::Search, effect::Play, effect::Stop, effect::SetVolume,
                            effect::SetCrossfade, effect::ToggleFavorite, effect::Blacklist,
                            effect::RecordHistory, effect::RecordFailure, effect::SaveLists,
                            effect::ReportClick>;

// Executed by the effect runner in list order.
using Effects = std::vector<Effect>;

}  // namespace orvane::tui::message
