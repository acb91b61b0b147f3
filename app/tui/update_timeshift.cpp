// Time-shift: pause and resume, seeking in the buffer of the station heard,
// keeping its songs, recording, and the song list over the buffer's marks.
// The engine owns the buffer; the model only shows its last view of it.

#include <algorithm>
#include <utility>

#include "app/tui/update_areas.hpp"

namespace orvane::tui::update::rules {
namespace {

using audio::SongMark;
using To = audio::Seek::To;

const SongMark* playing_mark(const std::vector<SongMark>& marks) {
    auto it = std::find_if(marks.begin(), marks.end(), [](const SongMark& s) { return s.playing; });
    return it == marks.end() ? nullptr : &*it;
}

// A move that can only go towards live.
bool goes_forward(const audio::Seek& s) {
    return (s.to == To::By && s.ms > 0) || s.to == To::NextSong || s.to == To::Live;
}

}  // namespace

// A station is heard while it plays or connects again, and while paused
// (the engine holds it then, whatever its status says).
bool TimeshiftRules::station_heard() const {
    return std::holds_alternative<audio::status::Playing>(m_.status) ||
           std::holds_alternative<audio::status::Reconnecting>(m_.status) || m_.timeshift.paused;
}

// The name the kept files are tagged with: the header's.
std::string TimeshiftRules::station_name() const { return m_.now_playing.name.value_or(""); }

Effects TimeshiftRules::nothing_heard() { return notice(m_, clock_(), "nothing is playing"); }

Effects TimeshiftRules::operator()(msg::TogglePause) {
    if (!station_heard()) return nothing_heard();
    return {effect::Pause{!m_.timeshift.paused}};
}

Effects TimeshiftRules::operator()(msg::Seek s) {
    if (!station_heard()) return nothing_heard();
    const audio::TimeshiftView& ts = m_.timeshift;
    if (!ts.available) return notice(m_, clock_(), "nothing to seek in: time-shift holds nothing");
    if (goes_forward(s.to) && !model::time_shifted(ts)) return notice(m_, clock_(), "already live");
    return {effect::Seek{s.to}};
}

Effects TimeshiftRules::operator()(msg::KeepSong) {
    if (m_.overlay == model::Overlay::SongList) {
        const SongMark* mark = list_cursor();
        if (mark == nullptr) return notice(m_, clock_(), "no song to keep");
        return keep(mark);
    }
    if (!station_heard()) return nothing_heard();
    return keep(nullptr);
}

// Keeps `mark`, or the song heard when null. A song already kept is not
// written a second time.
Effects TimeshiftRules::keep(const SongMark* mark) {
    const SongMark* shown = mark != nullptr ? mark : playing_mark(m_.timeshift.marks);
    if (shown != nullptr && shown->kept)
        return notice(m_, clock_(), "already kept: " + shown->title);
    std::optional<uint64_t> id;
    if (mark != nullptr) id = mark->id;
    return {effect::KeepSong{{id, station_name()}}};
}

Effects TimeshiftRules::operator()(msg::ToggleRecording) {
    const bool on = !m_.timeshift.recording;
    // Turning it off never needs a station.
    if (on && !station_heard()) return nothing_heard();
    return {effect::SetRecording{{on, station_name()}}};
}

Effects TimeshiftRules::operator()(msg::ToggleSongList) {
    if (m_.overlay == model::Overlay::SongList) {
        m_.overlay = model::Overlay::None;
        return {};
    }
    m_.overlay = model::Overlay::SongList;
    m_.song_list_mark.reset();
    place_list_cursor();
    return {};
}

Effects TimeshiftRules::operator()(msg::SongListMove mv) {
    const std::vector<SongMark>& marks = m_.timeshift.marks;
    const SongMark* at = list_cursor();
    if (at == nullptr) {
        m_.song_list_mark.reset();
        place_list_cursor();
        return {};
    }
    auto i = static_cast<size_t>(at - marks.data());
    if (mv.down && i + 1 < marks.size()) ++i;
    if (!mv.down && i > 0) --i;
    m_.song_list_mark = marks[i].id;
    return {};
}

Effects TimeshiftRules::operator()(msg::SongListPlay) {
    const SongMark* mark = list_cursor();
    if (mark == nullptr) return {};
    Effects out{effect::Seek{{To::Position, mark->position_ms}}};
    m_.overlay = model::Overlay::None;
    return out;
}

Effects TimeshiftRules::operator()(msg::Timeshift t) {
    m_.timeshift = std::move(t.view);
    const std::vector<SongMark>& marks = m_.timeshift.marks;
    std::optional<uint64_t>& cursor = m_.song_list_mark;
    // The song under the cursor fell out of the buffer's start: the oldest
    // one left takes its place.
    if (cursor && !model::mark_index(marks, *cursor)) {
        cursor.reset();
        if (!marks.empty()) cursor = marks.front().id;
    }
    place_list_cursor();
    return {};
}

Effects TimeshiftRules::operator()(msg::EngineNotice n) {
    return notice(m_, clock_(), std::move(n.notice.text));
}

const SongMark* TimeshiftRules::list_cursor() const {
    if (!m_.song_list_mark) return nullptr;
    const auto i = model::mark_index(m_.timeshift.marks, *m_.song_list_mark);
    return i ? &m_.timeshift.marks[*i] : nullptr;
}

// An empty cursor goes to the song playing, else to the newest song.
void TimeshiftRules::place_list_cursor() {
    if (m_.song_list_mark) return;
    const std::vector<SongMark>& marks = m_.timeshift.marks;
    if (marks.empty()) return;
    const SongMark* playing = playing_mark(marks);
    m_.song_list_mark = (playing != nullptr ? *playing : marks.back()).id;
}

}  // namespace orvane::tui::update::rules
