#pragma once
// The whole visible state of the interactive mode. The main loop owns the one
// Model; only `update` changes it and the views only read it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/tui/keybind.hpp"
#include "app/tui/song_view.hpp"
#include "app/tui/theme.hpp"
#include "core/audio/leveling.hpp"
#include "core/catalog/facets.hpp"
#include "core/catalog/filter.hpp"
#include "core/catalog/station.hpp"
#include "core/playback/command.hpp"
#include "core/playback/timeshift.hpp"
#include "core/util/fieldless.hpp"
#include "core/util/result.hpp"

namespace orvane::tui::model {

// One line of the station list.
struct StationRow {
    std::string uuid;  // stationuuid
    std::string name;
    std::string url;      // url_resolved
    std::string country;  // country code as the directory gives it
    std::string tags;     // comma-separated, unchanged
    std::string codec;
    uint32_t bitrate = 0;  // kbit/s, 0 when unknown
    bool favorite = false;
    bool hidden = false;  // blacklisted or considered dead
    bool own = false;     // added by the user, not from the directory

    bool operator==(const StationRow&) const = default;
};

// The row the list shows for a station (language and coordinates are not
// carried over).
StationRow station_to_row(const catalog::Station& s, bool favorite, bool hidden);

// What the header shows about the station last started.
struct NowPlaying {
    std::string country;
    std::string codec;
    std::optional<std::string> name;
    std::optional<std::string> url;
    std::optional<std::string> uuid;   // absent: nothing was started yet
    std::optional<std::string> title;  // current ICY stream title
    uint32_t bitrate = 0;

    bool operator==(const NowPlaying&) const = default;
};

// Which station set the list shows; the numeric order is the order of the
// sidebar's status options.
enum class StatusFilter : uint8_t { All = 0, Favorites = 1, Recent = 2, Blocked = 3 };
// Their names in the configuration file, indexed by value.
inline constexpr auto kStatusFilterNames =
    std::to_array<std::string_view>({"all", "favorites", "recent", "blocked"});

// How the spectrum is drawn; the numeric order is the settings cycle.
enum class SpectrumStyle : uint8_t { Bars = 0, Mirror = 1, Dots = 2, Wave = 3 };
inline constexpr auto kSpectrumStyleNames =
    std::to_array<std::string_view>({"bars", "mirror", "dots", "wave"});

// The list's order; the numeric order is the cycle of the sort key.
enum class SortMode : uint8_t { Default = 0, Name = 1, Country = 2, Bitrate = 3 };
// A page of any list or text the keys move through, in rows.
inline constexpr size_t kPageRows = 10;

inline constexpr size_t kSortModeCount = 4;

// The value after `v` in its cycle, the last one going back to the first.
template <class Enum>
constexpr Enum next_in_cycle(Enum v, size_t count) {
    return static_cast<Enum>((static_cast<size_t>(v) + 1) % count);
}
inline constexpr SpectrumStyle next(SpectrumStyle s) {
    return next_in_cycle(s, kSpectrumStyleNames.size());
}
inline constexpr SortMode next(SortMode s) { return next_in_cycle(s, kSortModeCount); }

// Groups of the filter sidebar, by index.
enum class FilterGroup : uint8_t { Status = 0, Country = 1, Tag = 2, Codec = 3, Bitrate = 4 };
inline constexpr size_t kFilterGroupCount = 5;
// Option indices 1..3 of the Bitrate group, in kbit/s (option 0 = any).
inline constexpr uint32_t kBitrateOptions[3] = {128, 256, 320};

// The list a list group (Country, Tag, Codec) keeps in anything holding one
// list per group (the chosen filters, the facets); nullptr for Status and
// Bitrate, which are not lists.
template <class Groups>
auto group_list(Groups& g, FilterGroup group) -> decltype(&g.countries) {
    switch (group) {
        case FilterGroup::Country: return &g.countries;
        case FilterGroup::Tag: return &g.tags;
        case FilterGroup::Codec: return &g.codecs;
        case FilterGroup::Status:
        case FilterGroup::Bitrate: break;
    }
    return nullptr;
}

namespace focus {
using fieldless_equality::operator==;  // for the data-less kinds below

struct List {};
struct Sidebar {
    size_t group = 0;   // FilterGroup index, 0..4
    size_t option = 0;  // option within the group
    bool operator==(const Sidebar&) const = default;
};
}  // namespace focus
// Which part of the screen has the keyboard.
using Focus = std::variant<focus::List, focus::Sidebar>;

enum class Overlay : uint8_t {
    None = 0,
    Settings = 1,
    Help = 2,
    Keybind = 3,
    Songs = 4,
    StationForm = 5,
    SongList = 6  // the songs the time-shift buffer holds
};

// The form that adds a station of the user's own or edits one.
struct StationForm {
    // The fields, top to bottom: name, url, country code, tags, codec.
    static constexpr size_t kFieldCount = 5;
    static constexpr std::array<std::string_view, kFieldCount> kLabels = {"name", "url", "country",
                                                                          "tags", "codec"};
    // Characters a field takes: more than any check accepts, so a
    // too-long value is refused with its reason rather than cut.
    static constexpr size_t kMaxFieldChars = 2100;

    std::optional<std::string> uuid;  // the station edited; none for a new one
    std::array<std::string, kFieldCount> fields;
    size_t field = 0;                  // the field being typed in
    std::optional<std::string> error;  // why the last save was refused

    bool operator==(const StationForm&) const = default;
};

// The filter selections (also stored in the configuration file).
struct BrowseFilters {
    std::vector<std::string> countries;  // in the order selected
    std::vector<std::string> tags;
    std::vector<std::string> codecs;
    std::optional<uint32_t> bitrate_min;  // kbit/s
    bool hide_unplayable = false;         // drop dead and unstable stations
    StatusFilter status = StatusFilter::All;

    // Removes `value` from the Country, Tag or Codec list when present (exact
    // bytes), else appends it. Other groups are ignored.
    void toggle(FilterGroup group, std::string value);
    // The search request: only the first country, tag and codec go in; the
    // worker applies the rest as a second filter on the rows.
    catalog::SearchQuery to_query(const std::string& query) const;

    bool operator==(const BrowseFilters&) const = default;
};

// The list, its filters and the search line.
struct BrowseState {
    Focus focus = focus::List{};
    std::string query;
    std::vector<StationRow> rows;          // as the worker delivered them
    std::vector<StationRow> display_rows;  // `rows` in `sort` order; the cursor works here
    BrowseFilters filters;
    catalog::Facets facets;
    // Last edit of the query or the filters; a search follows 500 ms later.
    std::optional<std::chrono::steady_clock::time_point> last_edit;
    size_t selected = 0;  // index into display_rows
    bool search_active = false;
    bool loading = false;  // a search request is outstanding
    bool offline = false;  // the cache answered after the online search failed
    bool facets_loading = false;
    SortMode sort = SortMode::Default;

    // Rebuilds display_rows from rows with a stable sort by `sort`. Leaves
    // `selected` alone.
    void derive_rows();
    // The display row under the cursor, or null when `selected` is out of range.
    const StationRow* cursor_row() const;
    const focus::Sidebar* sidebar() const { return std::get_if<focus::Sidebar>(&focus); }
    focus::Sidebar* sidebar() { return std::get_if<focus::Sidebar>(&focus); }

    bool operator==(const BrowseState&) const = default;

private:
    // Which element of `rows` each display row was made from at the last
    // derive_rows. Only a speed-up for re-sorting: it is checked against both
    // lists before use, and it takes no part in comparing states.
    struct DisplaySource {
        std::vector<uint32_t> rows;
        bool operator==(const DisplaySource&) const { return true; }
    };
    DisplaySource display_source_;

    bool display_is_permutation_of_rows() const;
};

// What a row of the settings overlay changes.
enum class Setting : uint8_t {
    Theme,
    Glyphs,
    Crossfade,
    Spectrum,
    Keybindings,
    FftDivisor,
    Leveling,
    LoudnessTarget
};
struct SettingsRow {
    Setting setting;
    std::string_view label;
};
// The settings overlay's rows, top to bottom: the cursor `settings_row`
// indexes this table. A new setting is one row here, its case in `update`'s
// activate or adjust, and its value text in the overlay.
inline constexpr auto kSettingsRows = std::to_array<SettingsRow>({
    {Setting::Theme, "theme"},
    {Setting::Glyphs, "glyphs"},
    {Setting::Crossfade, "crossfade"},
    {Setting::Spectrum, "spectrum"},
    {Setting::Keybindings, "keybindings"},
    {Setting::FftDivisor, "fft divisor"},
    {Setting::Leveling, "leveling"},
    {Setting::LoudnessTarget, "target LUFS"},
});

// The sleep timer: off, or a deadline after which the sound fades out and
// playback stops. Driven by the clock of `update` (Tick carries the time).
struct SleepTimer {
    using Instant = std::chrono::steady_clock::time_point;
    uint32_t minutes = 0;  // the chosen step: 0 (off), 15, 30, 60 or 90
    std::optional<Instant> deadline;
    std::optional<Instant> fade_start;        // set once the deadline passed
    bool stopped = false;                     // the fade ended and playback was stopped
    std::chrono::milliseconds left{0};        // until the deadline, as of the last tick
    std::chrono::milliseconds minute{60000};  // one timer minute (shortened by tests)

    bool on() const { return deadline.has_value(); }
    bool operator==(const SleepTimer&) const = default;
};

// What is heard of the station is paused or behind live.
inline bool time_shifted(const audio::TimeshiftView& ts) {
    return ts.paused || ts.behind_ms >= audio::kLiveSlackMs;
}

// Where the mark `id` is among `marks`, if it is still there.
inline std::optional<size_t> mark_index(const std::vector<audio::SongMark>& marks, uint64_t id) {
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i].id == id) return i;
    return std::nullopt;
}

// The last click on a list row, to tell a double click from two clicks.
struct RowClick {
    size_t row = 0;  // display row index
    std::chrono::steady_clock::time_point at{};
    bool played = false;  // the click started the row
    bool operator==(const RowClick&) const = default;
};

struct Model {
    BrowseState browse;
    NowPlaying now_playing;
    std::vector<float> spectrum_bars;            // last analyzer output
    std::optional<std::string> keybind_message;  // e.g. "already bound to stop"
    // One line in place of the key hints until the next key (a file that
    // did not load at start-up and where it will be kept), or until
    // `notice_until` when that is set (the directory's answer to a vote, a
    // saved station).
    std::optional<std::string> notice;
    std::optional<std::chrono::steady_clock::time_point> notice_until;
    audio::Status status = audio::status::Idle{};
    // The time-shift buffer of the station heard, as last reported.
    audio::TimeshiftView timeshift;
    // The song list's cursor: the id of the mark it is on (nothing while
    // the buffer holds no song).
    std::optional<uint64_t> song_list_mark;
    theme::Glyphs glyphs;
    keybind::Keymap keymap;
    size_t settings_row = 0;  // index into kSettingsRows
    size_t keybind_row = 0;   // index into keybind::kAllActions
    // The help overlay's first line shown, and how many lines the help
    // has (the text is the view's; the program sets the count at start).
    size_t help_top = 0;
    size_t help_lines = 0;
    uint64_t tick_count = 0;
    float volume = 0.6f;       // 0.0..1.0
    uint32_t retry_count = 0;  // consecutive automatic advances after errors
    // A station was started and has not played yet: its first Playing is
    // reported to the directory (a Playing after a reconnect is not).
    bool click_pending = false;
    float fft_divisor = 12.0f;  // 2.0..24.0
    theme::Tier tier;
    bool quit = false;
    bool crossfade = true;
    audio::Leveling leveling;
    // The loudness (LUFS) each station was measured at, by station id: from
    // the cache at start, then from each reading of the station playing.
    std::unordered_map<std::string, float> learned_loudness;
    bool capturing = false;  // the key-binding overlay waits for a key
    Overlay overlay = Overlay::None;
    SpectrumStyle spectrum_style = SpectrumStyle::Bars;
    theme::Theme theme;
    SleepTimer sleep;
    std::optional<RowClick> last_click;
    SongView songs;
    StationForm form;  // shown by Overlay::StationForm
    // The own station the delete key was pressed on once: a second press
    // while the notice asks for it deletes it.
    std::optional<std::string> pending_delete;

    Model(theme::Theme theme_, theme::Tier tier_, theme::Glyphs glyphs_);

    bool operator==(const Model&) const = default;
};

// Names used in the configuration file.
std::string_view to_name(StatusFilter s);
std::string_view to_name(SpectrumStyle s);
// Exact, case-sensitive match; anything else is an "unknown variant" error
// listing the accepted names.
Result<StatusFilter> status_filter_from_name(std::string_view name);
Result<SpectrumStyle> spectrum_style_from_name(std::string_view name);

}  // namespace orvane::tui::model
