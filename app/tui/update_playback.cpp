// Playback: starting and stopping stations, the volume, the engine's
// statuses, media controls, and time (notices, the sleep timer, the search
// debounce).

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/tui/media_state.hpp"
#include "app/tui/rng.hpp"
#include "app/tui/update_areas.hpp"

namespace orvane::tui::update::rules {
namespace {

namespace media = audio::media;

constexpr uint32_t kMaxAutoAdvances = 5;
// The sleep timer's steps in minutes; 0 is off.
constexpr uint32_t kSleepSteps[] = {0, 15, 30, 60, 90};
constexpr auto kSleepFade = std::chrono::seconds(10);
// After the fade the engine is told to stop; the volume goes back to the
// chosen level only this much later, when the stop has surely silenced it.
constexpr auto kSleepRestoreDelay = std::chrono::milliseconds(500);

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

}  // namespace

Effects PlaybackRules::operator()(msg::PlaySelected) {
    m_.retry_count = 0;
    const StationRow* row = m_.browse.cursor_row();
    if (row == nullptr) return {};
    return play_row(m_, *row);
}
Effects PlaybackRules::operator()(msg::Shuffle) {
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
Effects PlaybackRules::operator()(msg::PlayStation p) { return play_row(m_, std::move(p.row)); }
Effects PlaybackRules::operator()(msg::Stop) { return stop(m_); }
Effects PlaybackRules::operator()(msg::VolumeUp) { return change_volume(kVolumeStep); }
Effects PlaybackRules::operator()(msg::VolumeDown) { return change_volume(-kVolumeStep); }
Effects PlaybackRules::operator()(msg::SetVolume v) { return set_volume(m_, v.level); }
Effects PlaybackRules::operator()(msg::AudioStatus s) { return on_status(std::move(s.status)); }

Effects PlaybackRules::operator()(msg::Remote r) {
    return std::visit([this](auto& c) { return remote(std::move(c)); }, r.command);
}

Effects PlaybackRules::operator()(msg::Tick t) {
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
Effects PlaybackRules::operator()(msg::CycleSleepTimer) {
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

// Pause and seek work on the time-shift buffer, while it holds data; the
// control is shown the same (see media_state).
Effects PlaybackRules::remote(media::cmd::Play) {
    if (media_state(m_).playback == media::Playback::Paused) return {effect::Pause{false}};
    return play_again();
}
Effects PlaybackRules::remote(media::cmd::PlayPause) {
    switch (media_state(m_).playback) {
        case media::Playback::Paused: return {effect::Pause{false}};
        case media::Playback::Playing: return remote(media::cmd::Pause{});
        case media::Playback::Stopped: break;
    }
    return play_again();
}
Effects PlaybackRules::remote(media::cmd::Pause) {
    if (!m_.timeshift.available) return stop(m_);  // live radio without a buffer
    if (m_.timeshift.paused) return {};
    return {effect::Pause{true}};
}
Effects PlaybackRules::remote(media::cmd::Stop) { return stop(m_); }
Effects PlaybackRules::remote(media::cmd::Next) { return step_station(true); }
Effects PlaybackRules::remote(media::cmd::Previous) { return step_station(false); }
Effects PlaybackRules::remote(media::cmd::SetVolume v) {
    // Any double can come over the bus: clamped while still a double, since
    // one past a float's range has no float value.
    if (!std::isfinite(v.level)) return {};
    return set_volume(m_, static_cast<float>(std::clamp(v.level, 0.0, 1.0)));
}
Effects PlaybackRules::remote(media::cmd::OpenUri u) {
    if (!media::is_stream_uri(u.uri)) return {};
    m_.retry_count = 0;
    // Not a catalog station: no id, so nothing is recorded or marked dead.
    m_.now_playing = model::NowPlaying{};
    m_.now_playing.name = u.uri;
    m_.now_playing.url = u.uri;
    return {effect::Play{std::move(u.uri)}};
}
Effects PlaybackRules::remote(media::cmd::Quit) {
    m_.quit = true;
    return {};
}
Effects PlaybackRules::remote(media::cmd::Seek s) {
    if (!m_.timeshift.available) return {};
    return {effect::Seek{{audio::Seek::To::By, s.offset_us / 1000}}};
}
// Only for the track heard, and within the buffer: a call for another
// track is stale, and a position outside the buffer has nothing to go to.
Effects PlaybackRules::remote(media::cmd::SetPosition p) {
    const audio::TimeshiftView& ts = m_.timeshift;
    const std::optional<media::Track> track = media_state(m_).track;
    if (!ts.available || !track || track->id == media::kNoTrackPath || track->id != p.track_id)
        return {};
    if (p.position_us < 0 || p.position_us / 1000 > ts.length_ms) return {};
    return {effect::Seek{{audio::Seek::To::Position, p.position_us / 1000}}};
}

// The station last started, else the one under the cursor.
Effects PlaybackRules::play_again() {
    m_.retry_count = 0;
    const model::NowPlaying& np = m_.now_playing;
    if (np.url && !np.uuid) return {effect::Play{*np.url}};
    if (np.uuid) return play_row(m_, row_of(np));
    const StationRow* row = m_.browse.cursor_row();
    if (row == nullptr) return {};
    return play_row(m_, *row);
}

// The next (or previous) playable row from the playing station's row, or
// from the cursor when that station is not listed; as the automatic advance
// does, it does not wrap around.
Effects PlaybackRules::step_station(bool forward) {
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

Effects PlaybackRules::change_volume(float delta) {
    m_.volume = std::clamp(m_.volume + delta, 0.0f, 1.0f);
    return {effect::SetVolume{m_.volume}};
}

// The timer's clock: time left, then a 10 s fade of the engine volume (the
// chosen volume stays in the model), a stop, and the volume back.
Effects PlaybackRules::sleep_tick(Instant now) {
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
        float rest =
            1.0f - std::chrono::duration<float>(faded) / std::chrono::duration<float>(kSleepFade);
        return {effect::SetVolume{m_.volume * rest}};
    }
    if (!s.stopped) {
        s.stopped = true;
        Effects out{effect::SetVolume{0.0f}};
        for (Effect& e : stop(m_)) out.push_back(std::move(e));
        return out;
    }
    if (faded < kSleepFade + kSleepRestoreDelay) return {};
    s = model::SleepTimer{.minute = s.minute};
    return {effect::SetVolume{m_.volume}};
}

Effects PlaybackRules::operator()(msg::LoudnessLearned l) {
    // What the stations played this run measured is newer than the file.
    for (auto& [uuid, lufs] : l.lufs) m_.learned_loudness.try_emplace(uuid, lufs);
    return {};
}

Effects PlaybackRules::operator()(msg::LoudnessMeasured l) {
    audio::LoudnessReading& r = l.reading;
    if (r.station.empty()) return {};
    m_.learned_loudness[r.station] = r.lufs;
    return {effect::SaveLoudness{std::move(r.station), r.lufs, r.seconds}};
}

Effects PlaybackRules::on_status(audio::Status s) {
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
    // A station that fails is marked and skipped; a missing or busy sound
    // device is no fault of the station.
    auto* error = std::get_if<audio::status::Error>(&s);
    bool failed = error && !error->device;
    m_.status = std::move(s);
    if (!failed || !m_.now_playing.uuid) return {};
    return on_failure(*m_.now_playing.uuid);
}

// The first Playing after a start, of a station from the catalog.
Effects PlaybackRules::click_report() {
    if (!std::exchange(m_.click_pending, false) || !m_.now_playing.uuid) return {};
    return {effect::ReportClick{*m_.now_playing.uuid}};
}

// The station that was starting failed: mark it dead, count the failure and
// move on to the next playable row below the cursor, at most five times in
// a row.
Effects PlaybackRules::on_failure(std::string uuid) {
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

}  // namespace orvane::tui::update::rules
