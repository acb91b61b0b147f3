#include "app/audio/controller.hpp"

#include <chrono>
#include <thread>

#include "core/audio/crossfade.hpp"
#include "core/util/overloaded.hpp"

namespace orvane::audio::slot {
namespace {

using namespace std::chrono_literals;
constexpr auto kCycle = 10ms;

}  // namespace

Controller::Controller(SharedFlag crossfade, uint32_t device_rate, uint16_t device_channels,
                       SlotIo slot0, SlotIo slot1, ring::Producer spectrum,
                       std::shared_ptr<output::DeviceLink> device, ReconnectPolicy reconnect)
    : crossfade_(std::move(crossfade)),
      device_rate_(device_rate),
      device_channels_(device_channels),
      io_{std::move(slot0), std::move(slot1)},
      spectrum_(std::make_shared<ring::Locked<ring::Producer>>(std::move(spectrum))),
      device_(std::move(device)),
      reconnect_(reconnect) {}

void Controller::run(Receiver<Command> commands, StatusOut status, const SharedFlag& shutdown) {
    for (;;) {
        // Nothing to watch: sleep until a command comes. A starting station
        // is looked at every cycle.
        std::optional<Command> cmd = pending_ ? commands.recv_timeout(kCycle) : commands.recv();
        if (shutdown->load() || (!cmd && commands.disconnected())) {
            stop_all();
            return;
        }
        if (cmd) handle(*cmd, status);
        while (auto more = commands.try_recv()) handle(*more, status);
        if (check_pending()) fade_in_pending();
    }
}

void Controller::handle(Command& cmd, const StatusOut& status) {
    std::visit(Overloaded{
                   [&](Play& p) { play(std::move(p.url), status); },
                   [&](Stop&) {
                       stop_all();
                       status.send(status::Idle{});
                   },
                   // The output reads the shared volume cell itself.
                   [&](SetVolume&) {},
               },
               cmd);
}

void Controller::play(std::string url, const StatusOut& status) {
    if (pending_) silence(pending_);
    if (auto away = device_ ? device_->error() : std::nullopt) {
        // Nothing could be heard: say why instead of starting the station.
        status.send(status::Error{*away, true});
        return;
    }
    const int target = active_ ? 1 - active_->slot : 0;
    SlotIo& io = io_[target];
    io.gain->store(0.0f);
    io.consumer->with([](ring::Consumer& c) { c.discard_all(); });
    // The station heard plays on until the new one fades in, but no longer
    // connects again when it drops.
    if (active_) active_->handle.supersede(true);
    status.send(status::Buffering{});
    pending_ = Running{target, spawn_decode(std::move(url), io.producer, spectrum_, device_rate_,
                                            device_channels_, status, reconnect_)};
}

void Controller::silence(std::optional<Running>& running) {
    if (!running) return;
    io_[running->slot].gain->store(0.0f);
    running->handle.stop();
    running.reset();
}

void Controller::stop_all() {
    silence(active_);
    silence(pending_);
}

bool Controller::check_pending() {
    if (!pending_) return false;
    if (pending_->handle.ready) return true;
    if (pending_->handle.poll_ready()) {
        pending_->handle.ready = true;
        return true;
    }
    // The new station failed to start: the one heard goes on as before.
    if (pending_->handle.finished() && active_) active_->handle.supersede(false);
    // The station heard ended while the new one connects: silence it now so
    // the new one fades in from silence.
    if (active_ && active_->handle.finished()) silence(active_);
    return false;
}

void Controller::fade_in_pending() {
    const float duration = crossfade_->load() ? kCrossfadeMs : 0.0f;
    Running incoming = std::move(*pending_);
    pending_.reset();
    std::optional<Running> old = std::move(active_);
    active_.reset();
    const auto start = std::chrono::steady_clock::now();
    SharedFloat& in_gain = io_[incoming.slot].gain;
    // An output thread that stopped the device for lack of sound starts it
    // again (and keeps it running for longer than any fade).
    if (device_) device_->ring();
    for (;;) {
        std::chrono::duration<float, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        CrossfadeGains g = crossfade_mix(elapsed.count(), duration);
        in_gain->store(g.incoming);
        if (old) io_[old->slot].gain->store(g.outgoing);
        if (g.done) break;
        std::this_thread::sleep_for(kCycle);
    }
    in_gain->store(1.0f);
    if (old) io_[old->slot].gain->store(0.0f);
    active_ = std::move(incoming);
    if (old) old->handle.stop();
}

}  // namespace orvane::audio::slot
