#include "app/audio/mix/controller.hpp"

#include <algorithm>

#include "core/util/overloaded.hpp"

namespace orvane::audio::control {
namespace {

Clock::duration ms(float v) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float, std::milli>(v));
}

}  // namespace

std::vector<Action> Controller::step(TimePoint now, Event event) {
    out_.clear();
    now_ = std::max(now_, now);
    expire(now_);
    std::visit(Overloaded{
                   [&](Command& c) {
                       std::visit(Overloaded{
                                      [&](Play& p) { play(std::move(p)); },
                                      [&](Stop&) { stop(); },
                                      // The mixer reads the shared volume cell itself.
                                      [&](SetVolume&) {},
                                      [&](Pause& ps) { pause(ps.on); },
                                      [&](Seek& s) { seek(s); },
                                      [&](KeepSong& k) { to_buffer(std::move(k)); },
                                      [&](SetRecording& r) { to_buffer(std::move(r)); },
                                  },
                                  c);
                   },
                   [&](event::Ready& r) { ready(r.decoder); },
                   [&](event::Ended& e) { ended(e.decoder); },
                   [&](event::DeviceLost& d) { device_error_ = std::move(d.text); },
                   [&](event::DeviceBack&) { device_error_.reset(); },
                   [&](event::Tick&) {},
                   [&](event::Sought& s) { sought(s); },
               },
               event);
    return std::move(out_);
}

std::optional<TimePoint> Controller::wake_at() const {
    std::optional<TimePoint> at;
    if (outgoing_) at = outgoing_->until;
    if (stopping_until_) at = at ? std::min(*at, *stopping_until_) : *stopping_until_;
    if (seek_fade_until_ && sought_) at = at ? std::min(*at, *seek_fade_until_) : *seek_fade_until_;
    return at;
}

std::vector<uint64_t> Controller::decoders() const {
    std::vector<uint64_t> ids;
    for (const auto* d : {active_ ? &*active_ : nullptr, pending_ ? &*pending_ : nullptr,
                          outgoing_ ? &outgoing_->decoder : nullptr})
        if (d) ids.push_back(d->id);
    return ids;
}

void Controller::play(Play p) {
    if (stopping_until_ || outgoing_) {
        // The slot the station needs still fades out: hurry that fade and
        // start the station once it is over (the latest Play wins).
        queued_ = std::move(p);
        if (outgoing_ && outgoing_->until > now_ + ms(kQuickFadeMs)) {
            emit(act::Fade{outgoing_->decoder.slot, 0.0f, kQuickFadeMs});
            outgoing_->until = now_ + ms(kQuickFadeMs);
        }
        return;
    }
    if (pending_) {
        // Never heard: its gain is still 0.
        emit(act::Halt{pending_->id});
        pending_.reset();
    }
    if (device_error_) {
        // Nothing could be heard: say why instead of starting the station.
        emit(act::Report{status::Error{*device_error_, true}});
        return;
    }
    const int target = active_ ? 1 - active_->slot : 0;
    emit(act::Clear{target});
    if (active_ && active_->ended) {
        drop(active_);
    } else if (active_) {
        // The station heard plays on until the new one fades in, but no
        // longer connects again when it drops.
        emit(act::Supersede{active_->id, true});
    }
    emit(act::Report{status::Buffering{}});
    const uint64_t id = next_id_++;
    emit(act::Start{target, id, std::move(p.url), std::move(p.station), p.learned_lufs});
    pending_ = Decoder{id, target, false};
}

void Controller::stop() {
    queued_.reset();
    paused_ = false;
    seek_fade_until_.reset();
    sought_ = false;
    if (pending_) {
        emit(act::Halt{pending_->id});
        pending_.reset();
    }
    if (!active_ && !outgoing_ && !stopping_until_) {
        emit(act::Report{status::Idle{}});
        return;
    }
    ++idles_;
    if (stopping_until_) return;
    // Fade out (no click), then stop the decoders and report Idle.
    if (active_) emit(act::Fade{active_->slot, 0.0f, kQuickFadeMs});
    if (outgoing_) emit(act::Fade{outgoing_->decoder.slot, 0.0f, kQuickFadeMs});
    stopping_until_ = now_ + ms(kQuickFadeMs);
}

void Controller::ready(uint64_t id) {
    if (!pending_ || pending_->id != id) return;  // a decoder stopped meanwhile
    const Decoder incoming = *pending_;
    pending_.reset();
    // A new station plays: nothing is paused or being sought any more.
    paused_ = false;
    seek_fade_until_.reset();
    sought_ = false;
    const float duration = crossfade_ ? kCrossfadeMs : 0.0f;
    // An output thread that stopped the device for lack of sound starts it
    // again (and keeps it running for longer than any fade).
    emit(act::WakeOutput{});
    emit(act::Fade{incoming.slot, 1.0f, duration});
    if (active_) {
        emit(act::Fade{active_->slot, 0.0f, duration});
        if (duration > 0.0f)
            outgoing_ = Outgoing{*active_, now_ + ms(duration)};
        else
            emit(act::Halt{active_->id});
    }
    active_ = incoming;
}

void Controller::ended(uint64_t id) {
    if (pending_ && pending_->id == id) {
        // The new station failed to start: nothing is pending any more, and
        // the one heard goes on as before.
        emit(act::Halt{id});
        pending_.reset();
        if (active_ && !active_->ended) emit(act::Supersede{active_->id, false});
        return;
    }
    if (active_ && active_->id == id) {
        active_->ended = true;
        // The station heard ended while the new one connects: silence it
        // now so the new one fades in from silence.
        if (pending_) drop(active_);
        return;
    }
    if (outgoing_ && outgoing_->decoder.id == id) outgoing_->decoder.ended = true;
}

void Controller::expire(TimePoint now) {
    if (outgoing_ && now >= outgoing_->until) {
        emit(act::Halt{outgoing_->decoder.id});
        outgoing_.reset();
    }
    if (stopping_until_ && now >= *stopping_until_) {
        stopping_until_.reset();
        for (auto* d : {&active_, &pending_})
            if (*d) emit(act::Halt{(*d)->id});
        active_.reset();
        pending_.reset();
        if (outgoing_) emit(act::Halt{outgoing_->decoder.id});
        outgoing_.reset();
        for (; idles_ > 0; --idles_) emit(act::Report{status::Idle{}});
    }
    if (seek_fade_until_ && sought_ && now >= *seek_fade_until_) {
        seek_fade_until_.reset();
        sought_ = false;
        if (active_ && !paused_) {
            emit(act::WakeOutput{.at_once = true});
            emit(act::Fade{active_->slot, 1.0f, kSeekFadeMs});
        }
    }
    if (queued_ && !outgoing_ && !stopping_until_) {
        Play p = std::move(*queued_);
        queued_.reset();
        play(std::move(p));
    }
}

void Controller::pause(bool on) {
    if (!active_ || stopping_until_ || on == paused_) return;
    paused_ = on;
    emit(act::Timeshift{active_->id, Pause{on}});
    emit(act::WakeOutput{.at_once = !on});
    // Out as gently as Stop; back in as fast as after a seek, since the
    // listener waits for it.
    emit(act::Fade{active_->slot, on ? 0.0f : 1.0f, on ? kQuickFadeMs : kSeekFadeMs});
}

void Controller::seek(Seek to) {
    if (!active_ || stopping_until_) return;
    emit(act::Timeshift{active_->id, to});
    if (paused_) return;
    emit(act::Fade{active_->slot, 0.0f, kSeekFadeMs});
    seek_fade_until_ = now_ + ms(kSeekFadeMs);
    sought_ = false;
}

void Controller::sought(const event::Sought& s) {
    if (!active_ || active_->id != s.decoder) return;
    emit(act::DiscardTo{active_->slot, s.position});
    if (paused_) return;
    if (seek_fade_until_ && now_ < *seek_fade_until_) {
        sought_ = true;  // faded in when the fade-out is over
        return;
    }
    seek_fade_until_.reset();
    emit(act::WakeOutput{.at_once = true});
    emit(act::Fade{active_->slot, 1.0f, kSeekFadeMs});
}

void Controller::to_buffer(Command c) {
    if (active_) emit(act::Timeshift{active_->id, std::move(c)});
}

void Controller::drop(std::optional<Decoder>& d) {
    emit(act::Fade{d->slot, 0.0f, 0.0f});
    emit(act::Halt{d->id});
    d.reset();
}

}  // namespace orvane::audio::control
