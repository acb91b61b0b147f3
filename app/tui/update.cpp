#include "app/tui/update.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/tui/rng.hpp"
#include "app/tui/songs.hpp"
#include "core/catalog/own_station.hpp"
#include "core/text/text.hpp"

namespace orvane::tui::update {

using namespace message;
using model::FilterGroup;
using model::Model;
using model::StationRow;

namespace {

constexpr size_t kPageSize = 10;
constexpr float kVolumeStep = 0.05f;
constexpr float kFftDivisorMin = 2.0f;
constexpr float kFftDivisorMax = 24.0f;
constexpr uint32_t kMaxAutoAdvances = 5;
constexpr auto kDebounce = std::chrono::milliseconds(500);
constexpr auto kDoubleClick = std::chrono::milliseconds(400);
// The sleep timer's steps in minutes; 0 is off.
constexpr uint32_t kSleepSteps[] = {0, 15, 30, 60, 90};
constexpr auto kSleepFade = std::chrono::seconds(10);
// After the fade the engine is told to stop; the volume goes back to the
// chosen level only this much later, when the stop has surely silenced it.
constexpr auto kSleepRestoreDelay = std::chrono::milliseconds(500);

namespace media = audio::media;
// How long a notice stays in place of the key hints.
constexpr auto kNoticeTime = std::chrono::seconds(5);

size_t step(size_t value, bool forward, size_t count) {
    return forward ? (value + 1) % count : (value + count - 1) % count;
}

// The row of the station last started (it may no longer be in the list).
StationRow row_of(const model::NowPlaying& np) {
    return StationRow{np.uuid.value_or(""),
                      np.name.value_or(""),
                      np.url.value_or(""),
                      np.country,
                      "",
                      np.codec,
                      np.bitrate,
                      false,
                      false};
}

uint32_t next_sleep_step(uint32_t minutes) {
    constexpr size_t n = std::size(kSleepSteps);
    for (size_t i = 0; i < n; ++i)
        if (kSleepSteps[i] == minutes) return kSleepSteps[(i + 1) % n];
    return kSleepSteps[0];
}

StationRow* first_with_uuid(std::vector<StationRow>& rows, const std::string& uuid) {
    auto it =
        std::find_if(rows.begin(), rows.end(), [&](const StationRow& r) { return r.uuid == uuid; });
    return it == rows.end() ? nullptr : &*it;
}

// Applies `change` to the first row with `uuid` in both lists.
template <class F>
void change_row(model::BrowseState& b, const std::string& uuid, F change) {
    if (StationRow* r = first_with_uuid(b.display_rows, uuid)) change(*r);
    if (StationRow* r = first_with_uuid(b.rows, uuid)) change(*r);
}

effect::Search search_effect(const Model& m) {
    return effect::Search{m.browse.filters, m.browse.filters.to_query(m.browse.query)};
}

// Options of the focused sidebar group above option 0 (the last valid index).
size_t last_option(const Model& m, size_t group) {
    const catalog::FacetList* list =
        model::group_list(m.browse.facets, static_cast<FilterGroup>(group));
    return list != nullptr ? list->size() : 3;
}

// Empties one filter group; Status goes back to all.
void clear_group(model::BrowseFilters& f, FilterGroup group) {
    switch (group) {
        case FilterGroup::Status: f.status = model::StatusFilter::All; break;
        case FilterGroup::Country: f.countries.clear(); break;
        case FilterGroup::Tag: f.tags.clear(); break;
        case FilterGroup::Codec: f.codecs.clear(); break;
        case FilterGroup::Bitrate: f.bitrate_min.reset(); break;
    }
}

// Applies option `o` of sidebar group `group`.
void activate_option(Model& m, FilterGroup group, size_t o) {
    model::BrowseFilters& f = m.browse.filters;
    if (group == FilterGroup::Status) {
        f.status = o < model::kStatusFilterNames.size() ? static_cast<model::StatusFilter>(o)
                                                        : model::StatusFilter::All;
    } else if (o == 0) {
        clear_group(f, group);
    } else if (group == FilterGroup::Bitrate) {
        if (o <= std::size(model::kBitrateOptions)) f.bitrate_min = model::kBitrateOptions[o - 1];
    } else if (const catalog::FacetList* list = model::group_list(m.browse.facets, group);
               list != nullptr && o - 1 < list->size()) {
        f.toggle(group, (*list)[o - 1].first);
    }
}

// One handler per message kind; each changes the model and returns the
// effects of its rule.
class Handler {
public:
    Handler(Model& m, const Clock& clock) : m_(m), clock_(clock) {}

    // Overlays and settings.
    Effects operator()(msg::Quit) {
        m_.quit = true;
        return {};
    }
    Effects operator()(msg::OpenSettings) { return open(model::Overlay::Settings); }
    Effects operator()(msg::OpenHelp) { return open(model::Overlay::Help); }
    Effects operator()(msg::CloseOverlay) { return open(model::Overlay::None); }
    Effects operator()(msg::SettingsMove mv) {
        m_.settings_row = step(m_.settings_row, mv.down, model::kSettingsRows.size());
        return {};
    }
    Effects operator()(msg::SettingsActivate) { return activate_setting(); }
    Effects operator()(msg::SettingsAdjust adj) {
        if (current_setting() == model::Setting::FftDivisor) {
            float next = m_.fft_divisor + (adj.increase ? 1.0f : -1.0f);
            m_.fft_divisor = std::clamp(next, kFftDivisorMin, kFftDivisorMax);
        }
        return {};
    }

    // Key-binding editor.
    Effects operator()(msg::KeybindMove mv) {
        m_.keybind_row = step(m_.keybind_row, mv.down, keybind::kActionCount);
        return {};
    }
    Effects operator()(msg::KeybindStartCapture) {
        m_.capturing = true;
        m_.keybind_message.reset();
        return {};
    }
    Effects operator()(msg::KeybindCaptured c) { return bind(c.chord); }
    Effects operator()(msg::KeybindReset) {
        m_.keymap = keybind::Keymap();
        m_.keybind_message.reset();
        return {};
    }

    // List cursor.
    Effects operator()(msg::SelectNext) {
        size_t n = rows().size();
        if (n > 0) m_.browse.selected = (m_.browse.selected + 1) % n;
        return {};
    }
    Effects operator()(msg::SelectPrev) {
        size_t n = rows().size();
        size_t& sel = m_.browse.selected;
        if (n > 0) sel = sel == 0 ? n - 1 : sel - 1;
        return {};
    }
    Effects operator()(msg::PageDown) {
        size_t n = rows().size();
        if (n > 0) m_.browse.selected = std::min(n - 1, m_.browse.selected + kPageSize);
        return {};
    }
    Effects operator()(msg::PageUp) {
        size_t& sel = m_.browse.selected;
        sel = sel > kPageSize ? sel - kPageSize : 0;
        return {};
    }
    Effects operator()(msg::CycleSort) {
        m_.browse.sort = model::next(m_.browse.sort);
        m_.browse.derive_rows();
        m_.browse.selected = 0;
        return {};
    }

    // Search line.
    Effects operator()(msg::SearchStart) {
        m_.browse.search_active = true;
        return {};
    }
    Effects operator()(msg::SearchInput in) {
        return edit_query([&](std::string& q) { text::append_utf8(q, in.ch); });
    }
    Effects operator()(msg::Paste p) {
        if (m_.overlay == model::Overlay::StationForm)
            return edit_field([&](std::string& f) {
                append_pasted(f, p.text, model::StationForm::kMaxFieldChars);
            });
        return edit_query([&](std::string& q) { append_pasted(q, p.text); });
    }
    Effects operator()(msg::SearchBackspace) { return edit_query(pop_scalar); }
    Effects operator()(msg::SearchClear) {
        return edit_query([](std::string& q) { q.clear(); });
    }
    Effects operator()(msg::SearchSubmit) {
        m_.browse.search_active = false;
        return {emit_search(m_)};
    }

    // Playback.
    Effects operator()(msg::PlaySelected) {
        m_.retry_count = 0;
        const StationRow* row = m_.browse.cursor_row();
        if (row == nullptr) return {};
        return play_row(m_, *row);
    }
    Effects operator()(msg::Shuffle) { return shuffle(); }
    Effects operator()(msg::PlayStation p) { return play_row(m_, std::move(p.row)); }
    Effects operator()(msg::Stop) { return stop(); }
    Effects operator()(msg::VolumeUp) { return change_volume(kVolumeStep); }
    Effects operator()(msg::VolumeDown) { return change_volume(-kVolumeStep); }
    Effects operator()(msg::ToggleFavorite) {
        const StationRow* row = m_.browse.cursor_row();
        if (row == nullptr) return {};
        std::string uuid = row->uuid;
        change_row(m_.browse, uuid, [](StationRow& r) { r.favorite = !r.favorite; });
        return {effect::ToggleFavorite{std::move(uuid)}, effect::SaveLists{}};
    }
    Effects operator()(msg::Blacklist) {
        const StationRow* row = m_.browse.cursor_row();
        if (row == nullptr) return {};
        std::string uuid = row->uuid;
        change_row(m_.browse, uuid, [](StationRow& r) { r.hidden = true; });
        return {effect::Blacklist{std::move(uuid)}, effect::SaveLists{}};
    }

    // Engine status.
    Effects operator()(msg::AudioStatus s) { return on_status(std::move(s.status)); }

    // Worker replies.
    Effects operator()(msg::SearchResults r) { return on_results(std::move(r.rows)); }
    Effects operator()(msg::SearchFailed) {
        m_.browse.loading = false;
        return {};
    }
    Effects operator()(msg::OfflineMode o) {
        m_.browse.offline = o.offline;
        return {};
    }
    Effects operator()(msg::FacetsLoaded f) {
        m_.browse.facets = std::move(f.facets);
        m_.browse.facets_loading = false;
        return {};
    }

    // Filter sidebar.
    Effects operator()(msg::ToggleFocus) {
        if (m_.browse.sidebar())
            m_.browse.focus = model::focus::List{};
        else
            m_.browse.focus = model::focus::Sidebar{};
        return {};
    }
    Effects operator()(msg::FilterNextGroup) { return move_group(true); }
    Effects operator()(msg::FilterPrevGroup) { return move_group(false); }
    Effects operator()(msg::FilterDown) {
        if (model::focus::Sidebar* s = m_.browse.sidebar())
            s->option = std::min(s->option + 1, last_option(m_, s->group));
        return {};
    }
    Effects operator()(msg::FilterUp) {
        if (model::focus::Sidebar* s = m_.browse.sidebar())
            if (s->option > 0) --s->option;
        return {};
    }
    Effects operator()(msg::FilterActivate) {
        const model::focus::Sidebar* s = m_.browse.sidebar();
        if (s == nullptr) return {};
        activate_option(m_, static_cast<FilterGroup>(s->group % model::kFilterGroupCount),
                        s->option);
        return filters_edited();
    }
    Effects operator()(msg::FilterClearGroup) { return filter_clear(m_, false, clock_()); }
    Effects operator()(msg::FilterClearAll) { return filter_clear(m_, true, clock_()); }
    Effects operator()(msg::ToggleHideUnplayable) {
        m_.browse.filters.hide_unplayable = !m_.browse.filters.hide_unplayable;
        return {emit_search(m_)};
    }

    // Time.
    Effects operator()(msg::Tick t) {
        ++m_.tick_count;
        if (m_.notice_until && t.now >= *m_.notice_until) {
            m_.notice.reset();
            m_.notice_until.reset();
            m_.pending_delete.reset();
        }
        Effects out = sleep_tick(t.now);
        auto& last = m_.browse.last_edit;
        if (!last || t.now - *last < kDebounce) return out;
        last.reset();
        out.insert(out.begin(), emit_search(m_));
        return out;
    }
    Effects operator()(msg::CycleSleepTimer) {
        model::SleepTimer& s = m_.sleep;
        const bool faded = s.fade_start.has_value();
        s = model::SleepTimer{.minutes = next_sleep_step(s.minutes), .minute = s.minute};
        if (s.minutes > 0) {
            s.left = s.minutes * s.minute;
            s.deadline = clock_() + s.left;
        }
        // Stopping the timer during its fade gives the sound back.
        if (faded) return {effect::SetVolume{m_.volume}};
        return {};
    }

    // Stations of the user's own.
    Effects operator()(msg::OpenStationForm) {
        m_.form = model::StationForm{};
        return open(model::Overlay::StationForm);
    }
    Effects operator()(msg::EditStation) {
        const StationRow* row = m_.browse.cursor_row();
        if (row == nullptr) return {};
        if (!row->own) return notice("only your own stations can be edited");
        m_.form = model::StationForm{row->uuid,
                                     {row->name, row->url, row->country, row->tags, row->codec}};
        return open(model::Overlay::StationForm);
    }
    Effects operator()(msg::DeleteStation) { return delete_station(); }
    Effects operator()(msg::FormInput in) {
        if (text::is_control(in.ch)) return {};
        return edit_field([&](std::string& f) {
            if (text::char_count(f) < model::StationForm::kMaxFieldChars)
                text::append_utf8(f, in.ch);
        });
    }
    Effects operator()(msg::FormBackspace) { return edit_field(pop_scalar); }
    Effects operator()(msg::FormClear) {
        return edit_field([](std::string& f) { f.clear(); });
    }
    Effects operator()(msg::FormMove mv) {
        m_.form.field = step(m_.form.field, mv.down, model::StationForm::kFieldCount);
        return {};
    }
    Effects operator()(msg::FormSubmit) { return submit_form(); }
    Effects operator()(msg::Vote) {
        const StationRow* row = m_.browse.cursor_row();
        if (row == nullptr) return {};
        if (row->own) return notice("votes go to the directory: your own stations get none");
        return {effect::Vote{row->uuid}};
    }
    Effects operator()(msg::Notice n) { return notice(std::move(n.text)); }

    // Desktop media control.
    Effects operator()(msg::Remote r) {
        return std::visit([this](auto& c) { return remote(std::move(c)); }, r.command);
    }

    // Mouse.
    Effects operator()(msg::SetVolume v) { return set_volume(v.level); }
    Effects operator()(msg::ClickRow c) { return click_row(c.row, c.at); }
    Effects operator()(msg::ScrollList s) {
        size_t n = rows().size();
        if (n == 0) return {};
        long long next = static_cast<long long>(m_.browse.selected) + s.rows;
        m_.browse.selected =
            static_cast<size_t>(std::clamp<long long>(next, 0, static_cast<long long>(n - 1)));
        return {};
    }
    Effects operator()(msg::FilterPick p) {
        model::focus::Sidebar* s = m_.browse.sidebar();
        if (s == nullptr || p.group >= model::kFilterGroupCount) return {};
        s->group = p.group;
        s->option = std::min(p.option, last_option(m_, p.group));
        activate_option(m_, static_cast<FilterGroup>(s->group), s->option);
        return filters_edited();
    }

    // Song log.
    Effects operator()(msg::ToggleSongLog) { return songs::toggle_view(m_); }
    Effects operator()(msg::SongsLoaded l) { return songs::loaded(m_, std::move(l)); }
    Effects operator()(msg::SongsToggleLiked) { return songs::toggle_liked_only(m_); }
    Effects operator()(msg::CopyTitle) { return songs::copy_title(m_); }
    Effects operator()(msg::LikeSong) { return songs::like(m_); }
    Effects operator()(msg::SongLiked l) { return songs::liked(m_, l.mark); }

private:
    const std::vector<StationRow>& rows() const { return m_.browse.display_rows; }

    Effects remote(media::cmd::Play) { return play_again(); }
    Effects remote(media::cmd::PlayPause) {
        if (media::playback_of(m_.status) == media::Playback::Playing) return stop();
        return play_again();
    }
    Effects remote(media::cmd::Stop) { return stop(); }
    Effects remote(media::cmd::Next) { return step_station(true); }
    Effects remote(media::cmd::Previous) { return step_station(false); }
    Effects remote(media::cmd::SetVolume v) {
        // Any double can come over the bus: clamped while still a double,
        // since one past a float's range has no float value.
        if (!std::isfinite(v.level)) return {};
        return set_volume(static_cast<float>(std::clamp(v.level, 0.0, 1.0)));
    }
    Effects remote(media::cmd::OpenUri u) {
        if (!media::is_stream_uri(u.uri)) return {};
        m_.retry_count = 0;
        // Not a catalog station: no id, so nothing is recorded or marked dead.
        m_.now_playing = model::NowPlaying{};
        m_.now_playing.name = u.uri;
        m_.now_playing.url = u.uri;
        return {effect::Play{std::move(u.uri)}};
    }
    Effects remote(media::cmd::Quit) {
        m_.quit = true;
        return {};
    }

    // The engine never reports that it stopped, so the model notes it here:
    // the header, the list and a media control then show no sound playing.
    Effects stop() {
        m_.click_pending = false;
        m_.status = audio::status::Idle{};
        m_.now_playing.title.reset();
        return {effect::Stop{}};
    }

    // The station last started, else the one under the cursor.
    Effects play_again() {
        m_.retry_count = 0;
        const model::NowPlaying& np = m_.now_playing;
        if (np.url && !np.uuid) return {effect::Play{*np.url}};
        if (np.uuid) return play_row(m_, row_of(np));
        const StationRow* row = m_.browse.cursor_row();
        if (row == nullptr) return {};
        return play_row(m_, *row);
    }

    // The next (or previous) playable row from the playing station's row, or
    // from the cursor when that station is not listed; as the automatic
    // advance does, it does not wrap around.
    Effects step_station(bool forward) {
        const std::vector<StationRow>& list = rows();
        size_t from = m_.browse.selected;
        if (const auto& uuid = m_.now_playing.uuid) {
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const StationRow& r) { return r.uuid == *uuid; });
            if (it != list.end()) from = static_cast<size_t>(it - list.begin());
        }
        if (from >= list.size()) return {};
        for (size_t i = from; forward ? i + 1 < list.size() : i > 0;) {
            i = forward ? i + 1 : i - 1;
            if (list[i].hidden) continue;
            m_.browse.selected = i;
            m_.retry_count = 0;
            return play_row(m_, list[i]);
        }
        return {};
    }

    Effects set_volume(float level) {
        if (std::isnan(level)) return {};
        float stepped = std::round(std::clamp(level, 0.0f, 1.0f) / kVolumeStep) * kVolumeStep;
        m_.volume = std::clamp(stepped, 0.0f, 1.0f);
        return {effect::SetVolume{m_.volume}};
    }

    // A click selects a row; a click on the selected row plays it. The second
    // click of a double click on a row the first one started does nothing.
    Effects click_row(size_t row, Instant at) {
        if (row >= rows().size()) return {};
        std::optional<model::RowClick>& last = m_.last_click;
        if (last && last->row == row && last->played && at - last->at < kDoubleClick) {
            last->at = at;
            return {};
        }
        if (row != m_.browse.selected) {
            m_.browse.selected = row;
            last = model::RowClick{row, at, false};
            return {};
        }
        last = model::RowClick{row, at, true};
        m_.retry_count = 0;
        return play_row(m_, rows()[row]);
    }

    // The timer's clock: time left, then a 10 s fade of the engine volume
    // (the chosen volume stays in the model), a stop, and the volume back.
    Effects sleep_tick(Instant now) {
        model::SleepTimer& s = m_.sleep;
        if (!s.deadline) return {};
        if (now < *s.deadline) {
            s.left = std::chrono::ceil<std::chrono::milliseconds>(*s.deadline - now);
            return {};
        }
        s.left = std::chrono::milliseconds(0);
        if (!s.fade_start) s.fade_start = now;
        const auto faded = now - *s.fade_start;
        if (faded < kSleepFade) {
            float rest = 1.0f - std::chrono::duration<float>(faded) /
                                    std::chrono::duration<float>(kSleepFade);
            return {effect::SetVolume{m_.volume * rest}};
        }
        if (!s.stopped) {
            s.stopped = true;
            Effects out{effect::SetVolume{0.0f}};
            for (Effect& e : stop()) out.push_back(std::move(e));
            return out;
        }
        if (faded < kSleepFade + kSleepRestoreDelay) return {};
        s = model::SleepTimer{.minute = s.minute};
        return {effect::SetVolume{m_.volume}};
    }

    Effects open(model::Overlay o) {
        m_.overlay = o;
        return {};
    }

    Effects activate_setting() {
        switch (current_setting()) {
            case model::Setting::Theme: m_.theme = m_.theme.next(); break;
            case model::Setting::Glyphs: m_.glyphs.emoji = !m_.glyphs.emoji; break;
            case model::Setting::Crossfade:
                m_.crossfade = !m_.crossfade;
                return {effect::SetCrossfade{m_.crossfade}};
            case model::Setting::Spectrum:
                m_.spectrum_style = model::next(m_.spectrum_style);
                break;
            case model::Setting::Keybindings:
                m_.keybind_row = 0;
                m_.capturing = false;
                m_.overlay = model::Overlay::Keybind;
                m_.keybind_message.reset();
                break;
            case model::Setting::FftDivisor: break;  // adjusted, not activated
        }
        return {};
    }

    // The setting under the settings cursor (kept in range by SettingsMove;
    // a stray value counts as the last row).
    model::Setting current_setting() const {
        return model::kSettingsRows[std::min(m_.settings_row, model::kSettingsRows.size() - 1)]
            .setting;
    }

    Effects bind(const keybind::KeyChord& chord) {
        m_.capturing = false;
        if (chord.code == keybind::ChordCode::special(keybind::SpecialKey::Esc)) return {};
        size_t row = std::min(m_.keybind_row, keybind::kActionCount - 1);
        keybind::Action action = keybind::kAllActions[row];
        if (auto other = m_.keymap.conflict(chord, action)) {
            m_.keybind_message = "already bound to " + std::string(keybind::label(*other));
        } else {
            m_.keymap.set(action, chord);
            m_.keybind_message.reset();
        }
        return {};
    }

    Effects notice(std::string text) {
        m_.notice = std::move(text);
        m_.notice_until = clock_() + kNoticeTime;
        return {};
    }

    template <class F>
    Effects edit_field(F edit) {
        if (m_.overlay != model::Overlay::StationForm) return {};
        edit(m_.form.fields[std::min(m_.form.field, model::StationForm::kFieldCount - 1)]);
        return {};
    }

    // The form's fields checked as the cache will store them: a refusal
    // stays in the form with its reason; a station goes to the worker, and
    // the list is searched again to show it.
    Effects submit_form() {
        if (m_.overlay != model::Overlay::StationForm) return {};
        const auto& f = m_.form.fields;
        auto station = catalog::make_own_station(
            catalog::OwnStationInput{f[0], f[1], f[2], f[3], f[4]}, m_.form.uuid.value_or(""));
        if (!station) {
            m_.form.error = station.error().message;
            return {};
        }
        m_.overlay = model::Overlay::None;
        return {effect::SaveOwnStation{std::move(*station)}, emit_search(m_)};
    }

    // The first press asks, a second one on the same station deletes it.
    Effects delete_station() {
        const StationRow* row = m_.browse.cursor_row();
        if (row == nullptr) return {};
        if (!row->own) return notice("only your own stations can be deleted");
        std::string uuid = row->uuid;
        if (m_.pending_delete != uuid) {
            std::string name = row->name;
            Effects out = notice(
                "press " + m_.keymap.chord_for(keybind::Action::DeleteStation).to_string_compact() +
                " again to delete " + name);
            m_.pending_delete = std::move(uuid);
            return out;
        }
        m_.pending_delete.reset();
        m_.notice.reset();
        m_.notice_until.reset();
        auto& b = m_.browse;
        std::erase_if(b.rows, [&](const StationRow& r) { return r.uuid == uuid; });
        b.derive_rows();
        if (b.selected >= b.display_rows.size() && b.selected > 0) --b.selected;
        return {effect::RemoveOwnStation{std::move(uuid)}, effect::SaveLists{}};
    }

    template <class F>
    Effects edit_query(F edit) {
        if (!m_.browse.search_active) return {};
        edit(m_.browse.query);
        m_.browse.last_edit = clock_();
        return {};
    }

    Effects shuffle() {
        const std::vector<StationRow>& list = rows();
        std::vector<size_t> candidates;
        for (size_t i = 0; i < list.size(); ++i)
            if (!list[i].hidden) candidates.push_back(i);
        if (candidates.empty()) return {};
        size_t chosen = candidates[rng::thread_rng().below(candidates.size())];
        m_.retry_count = 0;
        m_.browse.selected = chosen;
        return play_row(m_, list[chosen]);
    }

    Effects change_volume(float delta) {
        m_.volume = std::clamp(m_.volume + delta, 0.0f, 1.0f);
        return {effect::SetVolume{m_.volume}};
    }

    Effects on_status(audio::Status s) {
        if (auto* playing = std::get_if<audio::status::Playing>(&s)) {
            m_.now_playing.title = playing->title;
            m_.retry_count = 0;
            m_.status = std::move(s);
            return click_report();
        }
        if (std::holds_alternative<audio::status::Reconnecting>(s)) {
            // The station and its last title stay; a drop is not a failure
            // unless the engine gives up on it (an Error).
            m_.status = std::move(s);
            return {};
        }
        // Idle (after a Stop), Buffering or Error: the station stays in the
        // header, its stream title goes.
        m_.now_playing.title.reset();
        // A station that fails is marked and skipped; a missing or busy
        // sound device is no fault of the station.
        auto* error = std::get_if<audio::status::Error>(&s);
        bool failed = error && !error->device;
        m_.status = std::move(s);
        if (!failed || !m_.now_playing.uuid) return {};
        return on_failure(*m_.now_playing.uuid);
    }

    // The first Playing after a start, of a station from the catalog.
    Effects click_report() {
        if (!std::exchange(m_.click_pending, false) || !m_.now_playing.uuid) return {};
        return {effect::ReportClick{*m_.now_playing.uuid}};
    }

    // The station that was starting failed: mark it dead, count the failure
    // and move on to the next playable row below the cursor, at most five
    // times in a row.
    Effects on_failure(std::string uuid) {
        change_row(m_.browse, uuid, [](StationRow& r) { r.hidden = true; });
        Effects out{effect::RecordFailure{std::move(uuid)}};
        if (m_.retry_count >= kMaxAutoAdvances) return out;
        const std::vector<StationRow>& list = rows();
        if (m_.browse.selected >= list.size()) return out;
        for (size_t i = m_.browse.selected + 1; i < list.size(); ++i) {
            if (list[i].hidden) continue;
            m_.browse.selected = i;
            ++m_.retry_count;
            for (Effect& e : play_row(m_, list[i])) out.push_back(std::move(e));
            break;
        }
        return out;
    }

    Effects on_results(std::vector<StationRow> fresh) {
        model::BrowseState& b = m_.browse;
        std::optional<std::string> key = m_.now_playing.uuid;
        if (!key)
            if (const StationRow* row = b.cursor_row()) key = row->uuid;
        b.rows = std::move(fresh);
        b.derive_rows();
        b.selected = 0;
        if (key) {
            auto it = std::find_if(b.display_rows.begin(), b.display_rows.end(),
                                   [&](const StationRow& r) { return r.uuid == *key; });
            if (it != b.display_rows.end())
                b.selected = static_cast<size_t>(it - b.display_rows.begin());
        }
        b.loading = false;
        return {};
    }

    Effects move_group(bool forward) {
        if (model::focus::Sidebar* s = m_.browse.sidebar()) {
            s->group = step(s->group, forward, model::kFilterGroupCount);
            s->option = 0;
        }
        return {};
    }

    // A filter changed: search at once (without the loading mark) and once
    // more after the debounce.
    Effects filters_edited() {
        m_.browse.last_edit = clock_();
        return {search_effect(m_)};
    }

    Model& m_;
    const Clock& clock_;
};

}  // namespace

Instant steady_now() { return std::chrono::steady_clock::now(); }

void pop_scalar(std::string& s) {
    size_t last = 0;
    for (size_t pos = 0; pos < s.size();) {
        last = pos;
        text::next_scalar(s, pos);
    }
    s.resize(last);
}

void append_pasted(std::string& query, std::string_view pasted, size_t max_chars) {
    size_t count = text::char_count(query);
    for (size_t pos = 0; pos < pasted.size() && count < max_chars;) {
        char32_t cp = text::next_scalar(pasted, pos);
        if (text::is_control(cp) || cp == U'\uFFFD') continue;
        text::append_utf8(query, cp);
        ++count;
    }
}

Effects update(Model& m, Msg msg, const Clock& clock) {
    // The song view, while open, takes the list's and the search line's keys.
    std::optional<Effects> out = songs::view_message(m, msg);
    if (!out) out = std::visit(Handler(m, clock), std::move(msg));
    songs::follow_heard(m, *out);
    return std::move(*out);
}

std::optional<Instant> debounce_due(const Model& m) {
    if (!m.browse.last_edit) return std::nullopt;
    return *m.browse.last_edit + kDebounce;
}

Effect emit_search(Model& m) {
    m.browse.loading = true;
    return search_effect(m);
}

Effects filter_clear(Model& m, bool all, Instant now) {
    model::BrowseFilters& f = m.browse.filters;
    if (all) {
        for (size_t g = 0; g < model::kFilterGroupCount; ++g)
            clear_group(f, static_cast<FilterGroup>(g));
    } else if (const model::focus::Sidebar* s = m.browse.sidebar()) {
        clear_group(f, static_cast<FilterGroup>(s->group % model::kFilterGroupCount));
    }
    m.browse.last_edit = now;
    return {search_effect(m)};
}

Effects play_row(Model& m, StationRow row) {
    Effects out{effect::Play{row.url}, effect::RecordHistory{row.uuid}, effect::SaveLists{}};
    model::NowPlaying& np = m.now_playing;
    np.country = std::move(row.country);
    np.codec = std::move(row.codec);
    np.bitrate = row.bitrate;
    np.name = std::move(row.name);
    np.url = std::move(row.url);
    np.uuid = std::move(row.uuid);
    np.title.reset();
    m.click_pending = true;
    return out;
}

}  // namespace orvane::tui::update
