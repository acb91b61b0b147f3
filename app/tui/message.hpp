#pragma once
// The vocabulary of the interactive mode: every input to `update` is a Msg
// (keys, engine statuses, worker replies, the frame tick) and every outside
// action it asks for is an Effect, which the main loop's effect runner carries
// out. Both are plain values moved from producer to consumer.

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/tui/keybind.hpp"
#include "app/tui/model.hpp"
#include "core/catalog/facets.hpp"
#include "core/catalog/filter.hpp"
#include "core/catalog/song_log.hpp"
#include "core/catalog/station.hpp"
#include "core/playback/command.hpp"
#include "core/playback/media.hpp"
#include "core/playback/timeshift.hpp"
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
// Scrolls the help overlay by `lines` (negative: up).
struct HelpScroll {
    int lines = 1;
    bool operator==(const HelpScroll&) const = default;
};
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
// The time-shift buffer of the station heard, as the engine sees it now
// (sent when it differs from the model's).
struct Timeshift {
    audio::TimeshiftView view;
    bool operator==(const Timeshift&) const = default;
};
// A one-line report of the engine (a song kept, time-shift turned off).
struct EngineNotice {
    audio::EngineNotice notice;
    bool operator==(const EngineNotice&) const = default;
};
// Time-shift keys: pause or resume, a move within the buffer, keeping the
// song heard (with the song list open: the one under its cursor), the
// record switch, and the song list with its cursor and Enter.
struct TogglePause {};
struct Seek {
    audio::Seek to;
    bool operator==(const Seek&) const = default;
};
struct KeepSong {};
struct ToggleRecording {};
struct ToggleSongList {};
struct SongListMove {
    bool down = true;
    bool operator==(const SongListMove&) const = default;
};
struct SongListPlay {};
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
// Stations of the user's own: the form that adds one (or edits the one
// under the cursor), the delete key, and the form's keys.
struct OpenStationForm {};
struct EditStation {};
struct DeleteStation {};
struct FormInput {
    char32_t ch = 0;  // one Unicode scalar
    bool operator==(const FormInput&) const = default;
};
struct FormBackspace {};
struct FormClear {};
struct FormMove {
    bool down = true;
    bool operator==(const FormMove&) const = default;
};
struct FormSubmit {};
// A vote for the station under the cursor.
struct Vote {};
// A one-line message from the worker (a vote's answer, a saved station).
struct Notice {
    std::string text;  // from outside in part: sanitised when drawn
    bool operator==(const Notice&) const = default;
};

// The song log: the view opened or closed, the worker's listing for a
// search, the liked-only switch, the title copied, the song heard liked.
struct ToggleSongLog {};
struct SongsLoaded {
    std::string query;  // the search and switch it answers
    bool liked_only = false;
    std::vector<catalog::Song> rows;
    bool operator==(const SongsLoaded&) const = default;
};
struct SongsToggleLiked {};
struct CopyTitle {};
struct LikeSong {};
// The worker's answer to a like: the row of the song heard and its mark.
struct SongLiked {
    catalog::LikeMark mark;
    bool operator==(const SongLiked&) const = default;
};

// Leveling: the loudness learned on earlier runs (from the cache, at
// start), and a reading of the station playing (from the engine).
struct LoudnessLearned {
    std::unordered_map<std::string, float> lufs;  // by station id
    bool operator==(const LoudnessLearned&) const = default;
};
struct LoudnessMeasured {
    audio::LoudnessReading reading;
    bool operator==(const LoudnessMeasured&) const = default;
};

}  // namespace msg

// Every message `update` handles.
using Msg = std::variant<
    msg::Quit, msg::OpenSettings, msg::OpenHelp, msg::CloseOverlay, msg::SettingsMove,
    msg::SettingsActivate, msg::SettingsAdjust, msg::KeybindMove, msg::KeybindStartCapture,
    msg::KeybindCaptured, msg::KeybindReset, msg::HelpScroll, msg::SelectNext, msg::SelectPrev,
    msg::PageDown, msg::PageUp, msg::SearchStart, msg::SearchInput, msg::SearchBackspace,
    msg::SearchClear, msg::SearchSubmit, msg::PlaySelected, msg::Shuffle, msg::CycleSort,
    msg::ToggleHideUnplayable, msg::Stop, msg::ToggleFavorite, msg::Blacklist, msg::VolumeUp,
    msg::VolumeDown, msg::AudioStatus, msg::SearchResults, msg::SearchFailed, msg::OfflineMode,
    msg::PlayStation, msg::ToggleFocus, msg::FilterNextGroup, msg::FilterPrevGroup, msg::FilterDown,
    msg::FilterUp, msg::FilterActivate, msg::FilterClearGroup, msg::FilterClearAll,
    msg::FacetsLoaded, msg::Tick, msg::Remote, msg::SetVolume, msg::ClickRow, msg::ScrollList,
    msg::FilterPick, msg::CycleSleepTimer, msg::Paste, msg::ToggleSongLog, msg::SongsLoaded,
    msg::SongsToggleLiked, msg::CopyTitle, msg::LikeSong, msg::SongLiked, msg::OpenStationForm,
    msg::EditStation, msg::DeleteStation, msg::FormInput, msg::FormBackspace, msg::FormClear,
    msg::FormMove, msg::FormSubmit, msg::Vote, msg::Notice, msg::LoudnessLearned,
    msg::LoudnessMeasured, msg::Timeshift, msg::EngineNotice, msg::TogglePause, msg::Seek,
    msg::KeepSong, msg::ToggleRecording, msg::ToggleSongList, msg::SongListMove, msg::SongListPlay>;

namespace effect {
using fieldless_equality::operator==;  // for the data-less kinds below

struct Search {
    model::BrowseFilters filters;
    catalog::SearchQuery query;
    bool operator==(const Search&) const = default;
};
struct Play {
    std::string url;
    std::string uuid;                   // the station's id, when it has one
    std::optional<float> learned_lufs;  // its learned loudness, when known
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
struct SetLeveling {
    audio::Leveling leveling;
    bool operator==(const SetLeveling&) const = default;
};
// Remembers a station's measured loudness in the cache.
struct SaveLoudness {
    std::string uuid;
    float lufs = 0.0f;
    float seconds = 0.0f;
    bool operator==(const SaveLoudness&) const = default;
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
// The song heard changed (nothing: no title is heard now): the log notes it.
struct SongHeard {
    std::optional<catalog::HeardSong> heard;
    bool operator==(const SongHeard&) const = default;
};
// The song view's rows for a search, newest first.
struct LoadSongs {
    std::string query;
    bool liked_only = false;
    bool operator==(const LoadSongs&) const = default;
};
// Flips the like mark of the song heard.
struct LikeSong {};
// Plays the station of a logged song: the cached station when the id is
// known there, else the stream the song was heard on.
struct PlaySongStation {
    catalog::HeardSong heard;
    bool operator==(const PlaySongStation&) const = default;
};
// Puts text on the terminal's clipboard.
struct CopyToClipboard {
    std::string text;
    bool operator==(const CopyToClipboard&) const = default;
};

// Stores a station of the user's own: a new one (empty id, the worker
// gives it one) or a changed one.
struct SaveOwnStation {
    catalog::Station station;
    bool operator==(const SaveOwnStation&) const = default;
};
struct RemoveOwnStation {
    std::string uuid;
    bool operator==(const RemoveOwnStation&) const = default;
};
// A vote for a directory station, at most once a day.
struct Vote {
    std::string uuid;
    bool operator==(const Vote&) const = default;
};
// Time-shift of the station heard, passed to the engine as they are.
struct Pause {
    bool on = true;
    bool operator==(const Pause&) const = default;
};
struct Seek {
    audio::Seek to;
    bool operator==(const Seek&) const = default;
};
struct KeepSong {
    audio::KeepSong song;
    bool operator==(const KeepSong&) const = default;
};
struct SetRecording {
    audio::SetRecording rec;
    bool operator==(const SetRecording&) const = default;
};

}  // namespace effect

// Every effect `update` can ask for.
using Effect =
    std::variant<effect::Search, effect::Play, effect::Stop, effect::SetVolume,
                 effect::SetCrossfade, effect::ToggleFavorite, effect::Blacklist,
                 effect::RecordHistory, effect::RecordFailure, effect::SaveLists,
                 effect::ReportClick, effect::SongHeard, effect::LoadSongs, effect::LikeSong,
                 effect::PlaySongStation, effect::CopyToClipboard, effect::SaveOwnStation,
                 effect::RemoveOwnStation, effect::Vote, effect::SetLeveling, effect::SaveLoudness,
                 effect::Pause, effect::Seek, effect::KeepSong, effect::SetRecording>;

// Executed by the effect runner in list order.
using Effects = std::vector<Effect>;

}  // namespace orvane::tui::message
