/*
 * Gathers playback status, volume and the now-playing fields into one value; without a stream URL
 * no track is filled in, even if a name is known.
 */
#include "app/tui/media_state.hpp"

namespace orvane::tui {

audio::media::State media_state(const model::Model& m) {
    audio::media::State s;
    s.playback = audio::media::playback_of(m.status);
    s.volume = m.volume;
    const model::NowPlaying& np = m.now_playing;
    if (np.url)
        s.track =
            audio::media::make_track(np.uuid.value_or(""), np.name.value_or(""), *np.url, np.title);
    return s;
}

}  // namespace orvane::tui
