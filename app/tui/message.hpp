#pragma once
// The vocabulary of the interactive mode: every input to `update` is a Msg
// (keys, engine statuses, worker replies, the frame tick) and every outside
// action it asks for is an Effect, which the main loop's effect runner carries
// out. Both are plain values moved from producer to consumer.

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "app/tui/keybind.hpp"
#include "app/tui/model.hpp"
#include "core/audio/command.hpp"
#include "core/audio/media.hpp"
#include "core/catalog/facets.hpp"
#include "core/catalog/filter.hpp"

namespace orvane::tui::message {

using Instant = std::chrono::steady_clock::time_point;

namespace msg {

struct Quit {
    bool operator==(const Quit&) const = default;
};
struct OpenSettings {
    bool operator==(const OpenSettings&) const = default;
};
struct OpenHelp {
    bool operator==(const OpenHelp&) const = default;
};
struct CloseOverlay {
    bool operator==(const CloseOverlay&) const = default;
};
struct SettingsMove {
    bool down = true;
    bool operator==(const SettingsMove&) const = default;
};
struct SettingsActivate {
    bool operator==(const SettingsActivate&) const = default;
};
struct SettingsAdjust {
    bool increase = true;
    bool operator==(const SettingsAdjust&) const = default;
};
struct KeybindMove {
    bool down = true;
    bool operator==(const KeybindMove&) const = default;
};
struct KeybindStartCapture {
    bool operator==(const KeybindStartCapture&) const = default;
};
struct KeybindCaptured {
    keybind::KeyChord chord;
    bool operator==(const KeybindCaptured&) const = default;
};
struct KeybindReset {
    bool operator==(const KeybindReset&) const = default;
};
struct SelectNext {
    bool operator==(const SelectNext&) const = default;
};
struct SelectPrev {
    bool operator==(const SelectPrev&) const = default;
};
struct PageDown {
    bool operator==(const PageDown&) const = default;
};
struct PageUp {
    bool operator==(const PageUp&) const = default;
};
struct SearchStart {
    bool operator==(const SearchStart&) const = default;
};
struct SearchInput {
    char32_t ch = 0;  // one Unicode scalar
    bool operator==(const SearchInput&) const = default;
};
struct SearchBackspace {
    bool operator==(const SearchBackspace&) const = default;
};
struct SearchClear {
    bool operator==(const SearchClear&) const = default;
};
struct SearchSubmit {
    bool operator==(const SearchSubmit&) const = default;
};
struct PlaySelected {
    bool operator==(const PlaySelected&) const = default;
};
struct Shuffle {
    bool operator==(const Shuffle&) const = default;
};
struct CycleSort {
    bool operator==(const CycleSort&) const = default;
};
struct ToggleHideUnplayable {
    bool operator==(const ToggleHideUnplayable&) const = default;
};
struct Stop {
    bool operator==(const Stop&) const = default;
};
struct ToggleFavorite {
    bool operator==(const ToggleFavorite&) const = default;
};
struct Blacklist {
    bool operator==(const Blacklist&) const = default;
};
struct VolumeUp {
    bool operator==(const VolumeUp&) const = default;
};
struct VolumeDown {
    bool operator==(const VolumeDown&) const = default;
};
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
struct ToggleFocus {
    bool operator==(const ToggleFocus&) const = default;
};
struct FilterNextGroup {
    bool operator==(const FilterNextGroup&) const = default;
};
struct FilterPrevGroup {
    bool operator==(const FilterPrevGroup&) const = default;
};
struct FilterDown {
    bool operator==(const FilterDown&) const = default;
};
struct FilterUp {
    bool operator==(const FilterUp&) const = default;
};
struct FilterActivate {
    bool operator==(const FilterActivate&) const = default;
};
struct FilterClearGroup {
    bool operator==(const FilterClearGroup&) const = default;
};
struct FilterClearAll {
    bool operator==(const FilterClearAll&) const = default;
};
struct FacetsLoaded {
    catalog::Facets facets;
    bool operator==(const FacetsLoaded&) const = default;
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
struct CycleSleepTimer {
    bool operator==(const CycleSleepTimer&) const = default;
};

}  // namespace msg

// Every message `update` handles.
using Msg =
    std::variant<msg::Quit, msg::OpenSettings, msg::OpenHelp, msg::CloseOverlay, msg::SettingsMove,
                 msg::SettingsActivate, msg::SettingsAdjust, msg::KeybindMove,
                 msg::KeybindStartCapture, msg::KeybindCaptured, msg::KeybindReset, msg::SelectNext,
                 msg::SelectPrev, msg::PageDown, msg::PageUp, msg::SearchStart, msg::SearchInput,
                 msg::SearchBackspace, msg::SearchClear, msg::SearchSubmit, msg::PlaySelected,
                 msg::Shuffle, msg::CycleSort, msg::ToggleHideUnplayable, msg::Stop,
                 msg::ToggleFavorite, msg::Blacklist, msg::VolumeUp, msg::VolumeDown,
                 msg::AudioStatus, msg::SearchResults, msg::SearchFailed, msg::OfflineMode,
                 msg::PlayStation, msg::ToggleFocus, msg::FilterNextGroup, msg::FilterPrevGroup,
                 msg::FilterDown, msg::FilterUp, msg::FilterActivate, msg::FilterClearGroup,
                 msg::FilterClearAll, msg::FacetsLoaded, msg::Tick, msg::Remote, msg::SetVolume,
                 msg::ClickRow, msg::ScrollList, msg::FilterPick, msg::CycleSleepTimer, msg::Paste>;

namespace effect {

struct Search {
    model::BrowseFilters filters;
    catalog::SearchQuery query;
    bool operator==(const Search&) const = default;
};
struct Play {
    std::string url;
    bool operator==(const Play&) const = default;
};
struct Stop {
    bool operator==(const Stop&) const = default;
};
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
struct SaveLists {
    bool operator==(const SaveLists&) const = default;
};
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
