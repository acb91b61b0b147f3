#include "app/audio/control_thread.hpp"

#include <algorithm>
#include <utility>

#include "app/log/logger.hpp"
#include "core/util/overloaded.hpp"

namespace orvane::audio::control {
namespace {

using namespace std::chrono_literals;

// How long to wait for the output thread to take commands from a full queue
// (it takes them every period; a full queue means it was resting).
constexpr auto kQueueRetry = 5ms;

class Loop {
public:
    Loop(ControlParts parts, Receiver<Event> inbox, Sender<Event> events)
        : parts_(std::move(parts)),
          spectrum_(std::make_shared<ring::Locked<ring::Producer>>(std::move(parts_.spectrum))),
          inbox_(std::move(inbox)),
          events_(std::move(events)) {}

    void run(const std::stop_token& stop);

private:
    void carry_out(const std::stop_token& stop, std::vector<Action> actions);
    void start(const act::Start& s);
    slot::DecodeThread* find(uint64_t id);
    void halt(uint64_t id);
    void to_mixer(const std::stop_token& stop, const output::MixCommand& c);
    static void to_buffer(timeshift::PacketStore& store, Command c);
    // Shows the buffer of the station heard, when that changed.
    void show_heard();
    void wake_output(bool at_once = false) const {
        if (parts_.device) parts_.device->ring(at_once);
    }

    ControlParts parts_;
    ring::SharedProducer spectrum_;
    Receiver<Event> inbox_;
    Sender<Event> events_;  // lent to each decoder
    Controller controller_;
    std::optional<uint64_t> shown_;  // the decoder whose buffer is shown
    // Declared last so it is destroyed first: the threads write through pointers into
    // parts_.slots.
    std::vector<slot::DecodeThread> decoders_;
};

void Loop::run(const std::stop_token& stop) {
    for (;;) {
        auto event = inbox_.recv(stop, controller_.wake_at());
        if (stop.stop_requested()) break;
        controller_.set_crossfade(!parts_.crossfade || parts_.crossfade->load());
        carry_out(stop, controller_.step(Clock::now(), event ? std::move(*event) : event::Tick{}));
        show_heard();
    }
    // Stop them all at once, then wait for each.
    for (auto& d : decoders_) d.request_stop();
    decoders_.clear();
}

void Loop::carry_out(const std::stop_token& stop, std::vector<Action> actions) {
    // The output is rung once the mixer holds the step's commands: rung
    // before a fade in reached it, it would mix one more silent period.
    std::optional<act::WakeOutput> wake;
    for (Action& a : actions) {
        std::visit(Overloaded{
                       [&](act::Clear& c) {
                           to_mixer(stop, {output::MixCommand::Kind::Discard,
                                           static_cast<uint8_t>(c.slot), 0.0f, 0.0f,
                                           parts_.slots[static_cast<size_t>(c.slot)].position()});
                       },
                       [&](act::Start& s) { start(s); },
                       [&](act::Halt& h) { halt(h.decoder); },
                       [&](act::Supersede& s) {
                           if (auto* d = find(s.decoder)) d->supersede(s.replaced);
                       },
                       [&](act::Fade& f) {
                           to_mixer(stop, {output::MixCommand::Kind::Ramp,
                                           static_cast<uint8_t>(f.slot), f.to, f.ms, 0});
                       },
                       [&](act::WakeOutput& w) {
                           wake = act::WakeOutput{(wake && wake->at_once) || w.at_once};
                       },
                       [&](act::Report& r) { parts_.status.send(std::move(r.status)); },
                       [&](act::DiscardTo& d) {
                           to_mixer(stop, {output::MixCommand::Kind::Discard,
                                           static_cast<uint8_t>(d.slot), 0.0f, 0.0f, d.position});
                       },
                       [&](act::Timeshift& t) {
                           if (auto* d = find(t.decoder))
                               to_buffer(*d->store(), std::move(t.command));
                       },
                   },
                   a);
    }
    if (wake) wake_output(wake->at_once);
}

void Loop::start(const act::Start& s) {
    slot::DecodeJob job{s.decoder,
                        s.url,
                        &parts_.slots[static_cast<size_t>(s.slot)],
                        spectrum_,
                        parts_.device_rate,
                        parts_.device_channels,
                        parts_.status,
                        events_,
                        parts_.reconnect,
                        parts_.leveling,
                        s.station,
                        s.learned_lufs,
                        parts_.on_loudness,
                        parts_.store,
                        parts_.notices};
    job.store.url = s.url;
    auto started = slot::DecodeThread::start(std::move(job));
    if (!started) {
        // Reported as a station that failed to start.
        parts_.status.send(status::Error{started.error().message});
        events_.send(event::Ended{s.decoder});
        return;
    }
    decoders_.push_back(std::move(*started));
}

// The pointer holds only until decoders_ next changes, since adding or erasing can move the
// elements. Null for an unknown id.
slot::DecodeThread* Loop::find(uint64_t id) {
    auto it = std::find_if(decoders_.begin(), decoders_.end(),
                           [&](const slot::DecodeThread& d) { return d.id() == id; });
    return it == decoders_.end() ? nullptr : &*it;
}

void Loop::halt(uint64_t id) {
    auto it = std::find_if(decoders_.begin(), decoders_.end(),
                           [&](const slot::DecodeThread& d) { return d.id() == id; });
    if (it == decoders_.end()) return;
    it->stop();
    if (parts_.heard) parts_.heard->forget(it->store());
    decoders_.erase(it);
}

void Loop::show_heard() {
    const auto heard = controller_.heard();
    if (heard == shown_ || !parts_.heard) return;
    shown_ = heard;
    slot::DecodeThread* d = heard ? find(*heard) : nullptr;
    parts_.heard->set(d ? d->store() : nullptr);
}

void Loop::to_buffer(timeshift::PacketStore& store, Command c) {
    std::visit(Overloaded{
                   [&](Pause& p) { store.set_paused(p.on); },
                   [&](Seek& s) { store.seek(s); },
                   [&](KeepSong& k) { store.keep(k.mark, std::move(k.station)); },
                   [&](SetRecording& r) { store.set_recording(r.on, std::move(r.station)); },
                   [](auto&) {},
               },
               c);
}

void Loop::to_mixer(const std::stop_token& stop, const output::MixCommand& c) {
    // The output thread takes the queue every period; one that rests for
    // lack of sound is woken before the queue can fill up.
    if (parts_.mixer.free_space() < output::Mixer::kQueueSize / 2) wake_output();
    // Holds up the whole loop until there is room, which keeps the commands in order. The command
    // is dropped only when a stop request cuts the wait short.
    while (!parts_.mixer.push(c)) {
        wake_output();
        if (!sleep_for(stop, kQueueRetry)) return;
    }
}

}  // namespace

// The watch is set before the device's present error is read, so a loss in between is not missed,
// though the controller may then hear of it twice.
Result<ControlThread> ControlThread::start(ControlParts parts, Channel<Event> inbox) {
    if (parts.device) {
        // Copies for the callback, which outlives this call.
        StatusOut status = parts.status;
        Sender<Event> events = inbox.tx;
        // The device's coming and going reaches the interface as statuses,
        // in order with the streams' own, and the controller as events.
        parts.device->watch([status, events](const std::optional<std::string>& away) {
            if (away) {
                status.device_lost(*away);
                events.send(event::DeviceLost{*away});
            } else {
                status.device_back();
                events.send(event::DeviceBack{});
            }
        });
    }
    // A device already away when the engine starts.
    if (parts.device)
        if (auto away = parts.device->error()) inbox.tx.send(event::DeviceLost{*away});
    // Kept on the heap so that the slot writers' addresses, lent to the decoders, do not depend on
    // where the thread's closure is moved.
    auto loop = std::make_unique<Loop>(std::move(parts), std::move(inbox.rx), inbox.tx);
    ControlThread t;
    ORVANE_TRY_ASSIGN(t.thread_,
                      Thread::start("ov-control", [loop = std::move(loop)](std::stop_token stop) {
                          loop->run(stop);
                      }));
    return t;
}

void ControlThread::stop() {
    thread_.request_stop();
    // Takes as long as the slowest decoder needs to return, as the loop clears its list before it
    // ends.
    if (auto ended = thread_.join(); !ended)
        logger::log("audio controller: " + ended.error().message);
}

}  // namespace orvane::audio::control
