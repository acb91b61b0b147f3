/*
 * Fills playback, volume and track from the model first, then lets the time-shift buffer, when
 * available, override playback and add the pause, seek and position fields.
 */
#include "app/tui/media_state.hpp"

namespace orvane::tui {

audio::media::State media_state(const model::Model& m) {
    namespace media = audio::media;
    media::State s;
    s.playback = media::playback_of(m.status);
    s.volume = m.volume;
    const model::NowPlaying& np = m.now_playing;
    // A url alone is enough for a track: a missing uuid or name is passed as empty text.
    if (np.url)
        s.track = media::make_track(np.uuid.value_or(""), np.name.value_or(""), *np.url, np.title);
    const audio::TimeshiftView& ts = m.timeshift;
    if (!ts.available) return s;
    // The engine's status stays Playing through a pause.
    if (ts.paused && s.playback == media::Playback::Playing) s.playback = media::Playback::Paused;
    s.can_pause = s.can_seek = true;
    // The model counts in milliseconds, the media state in microseconds: 1500 ms becomes 1500000.
    s.position_us = ts.position_ms * 1000;
    s.behind_us = ts.behind_ms * 1000;
    return s;
}

}  // namespace orvane::tui
