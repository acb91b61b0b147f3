/*
 * Carries out a list of effects in the order they stand in it. Each goes one of three ways:
 * playback changes are called on the engine directly, work on stations, songs and saved lists is
 * sent to the worker as a request, and text to copy goes to the clipboard callback. No answer to a
 * request is read here.
 */
#include "app/interactive/effects.hpp"

#include <type_traits>

#include "core/audio/gain.hpp"

namespace orvane::tui {

namespace fx = message::effect;
namespace req = worker::req;

// SetVolume effects pass through here too, so the engine gets their level only after clamp_volume
// has been applied.
void apply_volume(float level, audio::PlaybackControl& engine) {
    engine.set_volume(audio::clamp_volume(level));
}

// Takes the list by value because strings are moved out of its effects on the way to their
// receivers; a caller that still needs the list must pass a copy.
void run_effects(message::Effects effects, audio::PlaybackControl& engine,
                 const Sender<worker::WorkerReq>& requests, const Clipboard& clipboard) {
    for (message::Effect& effect : effects) {
        // The lambda is instantiated once for each effect type, and if constexpr discards the
        // branches that do not match, so a branch may use fields that only its own effect has. The
        // decay strips the reference, without which no is_same test would match.
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, fx::Search>) {
                    requests.send(req::Search{std::move(e.filters), std::move(e.query)});
                } else if constexpr (std::is_same_v<E, fx::Play>) {
                    engine.play(audio::Play{std::move(e.url), std::move(e.uuid), e.learned_lufs});
                } else if constexpr (std::is_same_v<E, fx::Stop>) {
                    engine.stop();
                } else if constexpr (std::is_same_v<E, fx::SetVolume>) {
                    apply_volume(e.volume, engine);
                } else if constexpr (std::is_same_v<E, fx::SetCrossfade>) {
                    engine.set_crossfade(e.enabled);
                } else if constexpr (std::is_same_v<E, fx::SetLeveling>) {
                    engine.set_leveling(e.leveling);
                } else if constexpr (std::is_same_v<E, fx::SaveLoudness>) {
                    requests.send(req::SaveLoudness{std::move(e.uuid), e.lufs, e.seconds});
                } else if constexpr (std::is_same_v<E, fx::ToggleFavorite>) {
                    requests.send(req::ToggleFavorite{std::move(e.uuid)});
                } else if constexpr (std::is_same_v<E, fx::Blacklist>) {
                    // Sent as a toggle, so running this effect twice is not the same as running it
                    // once.
                    requests.send(req::ToggleBlacklist{std::move(e.uuid)});
                } else if constexpr (std::is_same_v<E, fx::RecordHistory>) {
                    requests.send(req::RecordHistory{std::move(e.uuid)});
                } else if constexpr (std::is_same_v<E, fx::RecordFailure>) {
                    requests.send(req::RecordFailure{std::move(e.uuid)});
                } else if constexpr (std::is_same_v<E, fx::SaveLists>) {
                    requests.send(req::SaveAll{});
                } else if constexpr (std::is_same_v<E, fx::ReportClick>) {
                    requests.send(req::ReportClick{std::move(e.uuid)});
                } else if constexpr (std::is_same_v<E, fx::SongHeard>) {
                    // Timed here, not when the worker gets to it behind a
                    // slow directory request.
                    requests.send(
                        req::SongHeard{std::move(e.heard), catalog::song_log::Clock::now()});
                } else if constexpr (std::is_same_v<E, fx::LoadSongs>) {
                    requests.send(req::LoadSongs{std::move(e.query), e.liked_only});
                } else if constexpr (std::is_same_v<E, fx::LikeSong>) {
                    // The request names no song; which one is meant is left to the receiving side.
                    requests.send(req::LikeSong{});
                } else if constexpr (std::is_same_v<E, fx::PlaySongStation>) {
                    requests.send(req::PlaySongStation{std::move(e.heard)});
                } else if constexpr (std::is_same_v<E, fx::CopyToClipboard>) {
                    // An empty callback means there is no clipboard to use, and the effect is then
                    // dropped without a message.
                    if (clipboard) clipboard(e.text);
                } else if constexpr (std::is_same_v<E, fx::SaveOwnStation>) {
                    requests.send(req::SaveOwnStation{std::move(e.station)});
                } else if constexpr (std::is_same_v<E, fx::RemoveOwnStation>) {
                    requests.send(req::RemoveOwnStation{std::move(e.uuid)});
                } else if constexpr (std::is_same_v<E, fx::Vote>) {
                    requests.send(req::Vote{std::move(e.uuid)});
                } else if constexpr (std::is_same_v<E, fx::Pause>) {
                    engine.pause(e.on);
                } else if constexpr (std::is_same_v<E, fx::Seek>) {
                    engine.seek(e.to);
                } else if constexpr (std::is_same_v<E, fx::KeepSong>) {
                    // Keeping a song and recording go to the engine, unlike the song log requests
                    // above, which go to the worker.
                    engine.keep_song(std::move(e.song));
                } else if constexpr (std::is_same_v<E, fx::SetRecording>) {
                    engine.set_recording(std::move(e.rec));
                } else {
                    // The condition depends on E, so it is checked only if this branch is
                    // instantiated. A size is never 0, so an effect type added without a case
                    // stops the build here; a plain false could be rejected even with every case
                    // present.
                    static_assert(!sizeof(E), "every effect needs a case");
                }
            },
            effect);
    }
}

}  // namespace orvane::tui
