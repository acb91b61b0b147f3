#pragma once
// The slot controller as a state machine: `step(now, event)` takes one
// event (a command, a decoder's report, the sound device's change, or the
// time it asked to be woken at) and answers with the actions to carry out,
// in order, and when it wants to be woken next. It starts a decoder for
// each Play in the slot that is not heard, fades it in once it has audio
// (cross-fading the old slot out), and stops the old decoder when the fade
// is over; Stop fades everything out quickly and then reports Idle. It
// never waits: the fades are ramps the mixer computes (see output.hpp), and
// the clock is the caller's, so tests drive it with made-up times.
//
// The controller's thread (control_thread.hpp) feeds it and carries out
// what it answers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/playback/command.hpp"
#include "core/util/fieldless.hpp"

namespace orvane::audio::control {

using fieldless_equality::operator==;  // for the data-less kinds below

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// Length of a cross-fade while the crossfade switch is on.
constexpr float kCrossfadeMs = 450.0f;
// Length of the fade-out of Stop, and of a station cut short by a newer
// Play during a fade: long enough to make no click, short enough to feel
// immediate. A pause fades out as long.
constexpr float kQuickFadeMs = 60.0f;
// The fades around a seek (out of the old place, into the new) and of a
// resume.
constexpr float kSeekFadeMs = 15.0f;

// Events, besides the engine's commands.
namespace event {
// Decoder `decoder` has produced its first audio.
struct Ready {
    uint64_t decoder = 0;
    bool operator==(const Ready&) const = default;
};
// Decoder `decoder`'s thread has returned (the stream ended, failed to
// start, or the thread was stopped).
struct Ended {
    uint64_t decoder = 0;
    bool operator==(const Ended&) const = default;
};
// The sound device failed (`text` says how) or is open again.
struct DeviceLost {
    std::string text;
    bool operator==(const DeviceLost&) const = default;
};
struct DeviceBack {};
// The time asked for by wake_at() has come.
struct Tick {};
// Decoder `decoder` took a seek: what its ring held before `position` (a
// Producer::position()) is from before it.
struct Sought {
    uint64_t decoder = 0;
    size_t position = 0;
    bool operator==(const Sought&) const = default;
};
}  // namespace event

using Event = std::variant<Command, event::Ready, event::Ended, event::DeviceLost,
                           event::DeviceBack, event::Tick, event::Sought>;

// Actions, carried out in order by the controller's thread.
namespace act {
// Empty the slot's ring (through the mixer) before a new decoder uses it.
struct Clear {
    int slot = 0;
    bool operator==(const Clear&) const = default;
};
// Start decoder `decoder` for `url`, writing into `slot`.
struct Start {
    int slot = 0;
    uint64_t decoder = 0;
    std::string url;
    std::string station;                // as the Play named it
    std::optional<float> learned_lufs;  // and its learned loudness
    bool operator==(const Start&) const = default;
};
// Stop decoder `decoder` and wait for its thread.
struct Halt {
    uint64_t decoder = 0;
    bool operator==(const Halt&) const = default;
};
// A newer Play replaces decoder `decoder`'s station (true: a drop ends it
// quietly instead of connecting again), or failed to start (false: it goes
// on as before).
struct Supersede {
    uint64_t decoder = 0;
    bool replaced = true;
    bool operator==(const Supersede&) const = default;
};
// Move the slot's gain to `to` over `ms` (0: at once), in the mixer.
struct Fade {
    int slot = 0;
    float to = 0.0f;
    float ms = 0.0f;
    bool operator==(const Fade&) const = default;
};
// Wake the output thread if it rests for lack of sound. `at_once`: the
// listener waits for the sound that comes (a resume, a seek), so the
// silence the device already holds is taken back rather than played first.
struct WakeOutput {
    bool at_once = false;
    bool operator==(const WakeOutput&) const = default;
};
// Send a status.
struct Report {
    Status status;
    bool operator==(const Report&) const = default;
};
// Empty the slot's ring of what was written before `position`, once the
// slot is silent.
struct DiscardTo {
    int slot = 0;
    size_t position = 0;
    bool operator==(const DiscardTo&) const = default;
};
// Pass a time-shift command (Pause, Seek, KeepSong, SetRecording) to the
// buffer of decoder `decoder`.
struct Timeshift {
    uint64_t decoder = 0;
    Command command;
    bool operator==(const Timeshift&) const = default;
};
}  // namespace act

using Action = std::variant<act::Clear, act::Start, act::Halt, act::Supersede, act::Fade,
                            act::WakeOutput, act::Report, act::DiscardTo, act::Timeshift>;

class Controller {
public:
    // `crossfade`: whether a new station fades in over kCrossfadeMs (read
    // at each fade; set_crossfade changes it).
    explicit Controller(bool crossfade = true) : crossfade_(crossfade) {}

    // Takes one event at `now` (never earlier than the previous call's) and
    // returns what to do, in order.
    std::vector<Action> step(TimePoint now, Event event);
    // When to be woken with a Tick, if anything is timed.
    std::optional<TimePoint> wake_at() const;

    void set_crossfade(bool on) { crossfade_ = on; }
    // The decoder heard (or fading in), if any: its buffer is the one shown.
    std::optional<uint64_t> heard() const {
        return active_ ? std::optional(active_->id) : std::nullopt;
    }
    // Every decoder still held (to stop them all at shutdown).
    std::vector<uint64_t> decoders() const;

private:
    struct Decoder {
        uint64_t id = 0;
        int slot = 0;
        bool ended = false;  // its thread has returned
    };
    struct Outgoing {
        Decoder decoder;
        TimePoint until;  // when its fade-out is over
    };

    void play(Play p);
    void stop();
    void pause(bool on);
    void seek(Seek to);
    void sought(const event::Sought& s);
    // Passes a command to the buffer of the station heard.
    void to_buffer(Command c);
    void ready(uint64_t id);
    void ended(uint64_t id);
    // Finishes what is due by `now`.
    void expire(TimePoint now);
    // Silences a decoder's slot at once and stops it.
    void drop(std::optional<Decoder>& d);
    void emit(Action a) { out_.push_back(std::move(a)); }

    bool crossfade_;
    TimePoint now_{};
    uint64_t next_id_ = 1;
    std::optional<std::string> device_error_;
    std::optional<Decoder> active_;     // heard (or fading in)
    std::optional<Decoder> pending_;    // started by the latest Play, no audio yet
    std::optional<Outgoing> outgoing_;  // fading out after a cross-fade
    // A Play that waits for its slot to be free of the station fading out.
    std::optional<Play> queued_;
    // Stop's fade-out: over at this time, then Idle is reported `idles_`
    // times (once per Stop).
    std::optional<TimePoint> stopping_until_;
    unsigned idles_ = 0;
    bool paused_ = false;  // the station heard is paused
    // A seek's fade-out is over at this time; the new place fades in then
    // once the decoder has taken the seek (`sought_`: it has, and its ring
    // is cut at the new place).
    std::optional<TimePoint> seek_fade_until_;
    bool sought_ = false;
    std::vector<Action> out_;  // the actions of the step under way
};

}  // namespace orvane::audio::control
