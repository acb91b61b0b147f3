#pragma once
// The rules of `update`, one class per area of messages, each in a file of
// its own: overlays and key bindings (update_overlays.cpp), the station list
// with its search and filters (update_browse.cpp), playback, volume, time and
// media controls (update_playback.cpp), the user's own stations and votes
// (update_stations.cpp), and time-shift with its song list
// (update_timeshift.cpp). update.cpp puts them together into one visitor, so a
// message without a rule, or with two, does not build. Only update's files
// include this.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/tui/message.hpp"
#include "app/tui/model.hpp"
#include "app/tui/update.hpp"

namespace orvane::tui::update::rules {

using message::Effect;
using message::Effects;
namespace msg = message::msg;
namespace effect = message::effect;
using model::Model;
using model::StationRow;

inline constexpr float kVolumeStep = 0.05f;
// A search follows the last edit of the query or the filters this late.
inline constexpr auto kDebounce = std::chrono::milliseconds(500);
// How long a notice stays in place of the key hints.
inline constexpr auto kNoticeTime = std::chrono::seconds(5);

// `value` one step on in a cycle of `count`.
size_t step(size_t value, bool forward, size_t count);

// Applies `change` to the first row with `uuid` in both lists.
template <class F>
void change_row(model::BrowseState& b, const std::string& uuid, F change) {
    for (std::vector<StationRow>* rows : {&b.display_rows, &b.rows}) {
        auto it = std::find_if(rows->begin(), rows->end(),
                               [&](const StationRow& r) { return r.uuid == uuid; });
        if (it != rows->end()) change(*it);
    }
}

effect::Search search_effect(const Model& m);
// Empties one filter group; Status goes back to all.
void clear_group(model::BrowseFilters& f, model::FilterGroup group);

// Shows `text` in place of the key hints until kNoticeTime after `now`.
Effects notice(Model& m, Instant now, std::string text);
// The engine never reports that it stopped, so the model notes it here:
// the header, the list and a media control then show no sound playing.
Effects stop(Model& m);
// The volume, clamped and on the volume steps.
Effects set_volume(Model& m, float level);

// Edits the station form's focused field (nothing while the form is shut).
template <class F>
Effects edit_field(Model& m, F edit) {
    if (m.overlay != model::Overlay::StationForm) return {};
    edit(m.form.fields[std::min(m.form.field, model::StationForm::kFieldCount - 1)]);
    return {};
}

// The model and the clock a message is handled with.
class Rules {
public:
    Rules(Model& m, const Clock& clock) : m_(m), clock_(clock) {}

protected:
    const std::vector<StationRow>& rows() const { return m_.browse.display_rows; }

    Model& m_;
    const Clock& clock_;
};

class OverlayRules : protected Rules {
public:
    using Rules::Rules;
    Effects operator()(msg::Quit);
    Effects operator()(msg::OpenSettings);
    Effects operator()(msg::OpenHelp);
    Effects operator()(msg::CloseOverlay);
    Effects operator()(msg::SettingsMove mv);
    Effects operator()(msg::SettingsActivate);
    Effects operator()(msg::SettingsAdjust adj);
    Effects operator()(msg::KeybindMove mv);
    Effects operator()(msg::HelpScroll s);
    Effects operator()(msg::KeybindStartCapture);
    Effects operator()(msg::KeybindCaptured c);
    Effects operator()(msg::KeybindReset);
    Effects operator()(msg::Notice n);

private:
    Effects open(model::Overlay o);
    Effects activate_setting();
    model::Setting current_setting() const;
    Effects bind(const keybind::KeyChord& chord);
};

class BrowseRules : protected Rules {
public:
    using Rules::Rules;
    // List cursor and sort.
    Effects operator()(msg::SelectNext);
    Effects operator()(msg::SelectPrev);
    Effects operator()(msg::PageDown);
    Effects operator()(msg::PageUp);
    Effects operator()(msg::CycleSort);
    Effects operator()(msg::ClickRow c);
    Effects operator()(msg::ScrollList s);
    // Search line.
    Effects operator()(msg::SearchStart);
    Effects operator()(msg::SearchInput in);
    Effects operator()(msg::Paste p);
    Effects operator()(msg::SearchBackspace);
    Effects operator()(msg::SearchClear);
    Effects operator()(msg::SearchSubmit);
    // Worker replies.
    Effects operator()(msg::SearchResults r);
    Effects operator()(msg::SearchFailed);
    Effects operator()(msg::OfflineMode o);
    Effects operator()(msg::FacetsLoaded f);
    // Filter sidebar.
    Effects operator()(msg::ToggleFocus);
    Effects operator()(msg::FilterNextGroup);
    Effects operator()(msg::FilterPrevGroup);
    Effects operator()(msg::FilterDown);
    Effects operator()(msg::FilterUp);
    Effects operator()(msg::FilterActivate);
    Effects operator()(msg::FilterClearGroup);
    Effects operator()(msg::FilterClearAll);
    Effects operator()(msg::FilterPick p);
    Effects operator()(msg::ToggleHideUnplayable);
    // Marks on the row under the cursor.
    Effects operator()(msg::ToggleFavorite);
    Effects operator()(msg::Blacklist);

private:
    template <class F>
    Effects edit_query(F edit);
    Effects move_group(bool forward);
    Effects filters_edited();
};

class PlaybackRules : protected Rules {
public:
    using Rules::Rules;
    Effects operator()(msg::PlaySelected);
    Effects operator()(msg::Shuffle);
    Effects operator()(msg::PlayStation p);
    Effects operator()(msg::Stop);
    Effects operator()(msg::VolumeUp);
    Effects operator()(msg::VolumeDown);
    Effects operator()(msg::SetVolume v);
    Effects operator()(msg::AudioStatus s);
    Effects operator()(msg::Remote r);
    // Time: notices, the sleep timer and the search debounce.
    Effects operator()(msg::Tick t);
    Effects operator()(msg::CycleSleepTimer);
    Effects operator()(msg::LoudnessLearned l);
    Effects operator()(msg::LoudnessMeasured l);

private:
    Effects remote(audio::media::cmd::Play);
    Effects remote(audio::media::cmd::PlayPause);
    Effects remote(audio::media::cmd::Pause);
    Effects remote(audio::media::cmd::Stop);
    Effects remote(audio::media::cmd::Next);
    Effects remote(audio::media::cmd::Previous);
    Effects remote(audio::media::cmd::SetVolume v);
    Effects remote(audio::media::cmd::OpenUri u);
    Effects remote(audio::media::cmd::Quit);
    Effects remote(audio::media::cmd::Seek s);
    Effects remote(audio::media::cmd::SetPosition p);
    Effects play_again();
    Effects step_station(bool forward);
    Effects change_volume(float delta);
    Effects sleep_tick(Instant now);
    Effects on_status(audio::Status s);
    Effects click_report();
    Effects on_failure(std::string uuid);
};

class StationRules : protected Rules {
public:
    using Rules::Rules;
    Effects operator()(msg::OpenStationForm);
    Effects operator()(msg::EditStation);
    Effects operator()(msg::DeleteStation);
    Effects operator()(msg::FormInput in);
    Effects operator()(msg::FormBackspace);
    Effects operator()(msg::FormClear);
    Effects operator()(msg::FormMove mv);
    Effects operator()(msg::FormSubmit);
    Effects operator()(msg::Vote);

private:
    Effects submit_form();
    Effects delete_station();
};

// Pausing, seeking and keeping songs of the station heard, the engine's
// view of its buffer and notices, and the song list.
class TimeshiftRules : protected Rules {
public:
    using Rules::Rules;
    Effects operator()(msg::TogglePause);
    Effects operator()(msg::Seek s);
    Effects operator()(msg::KeepSong);
    Effects operator()(msg::ToggleRecording);
    Effects operator()(msg::ToggleSongList);
    Effects operator()(msg::SongListMove mv);
    Effects operator()(msg::SongListPlay);
    Effects operator()(msg::Timeshift t);
    Effects operator()(msg::EngineNotice n);

private:
    bool station_heard() const;
    std::string station_name() const;
    Effects nothing_heard();
    Effects keep(const audio::SongMark* mark);
    const audio::SongMark* list_cursor() const;
    void place_list_cursor();
};

}  // namespace orvane::tui::update::rules
