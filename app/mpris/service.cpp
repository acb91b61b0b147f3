/*
 * Runs the player's MPRIS connection on a thread of its own. start() launches run(), which
 * connects to the bus, builds the PlayerObject, claims a name and then sits in a poll loop until a
 * stop is asked for. publish() queues a state and pokes the wake descriptor, so that the loop
 * comes round and shows it. The claimed name goes back through a promise, which is settled with an
 * empty string when the service cannot come up.
 */
#include "app/mpris/service.hpp"

#include <poll.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "app/log/logger.hpp"
#include "app/mpris/player_object.hpp"

namespace orvane::mpris {
namespace {

const std::string kName = "org.mpris.MediaPlayer2.orvane";

// The well-known name, or the per-process one when another player holds it.
std::string claim_name(sdbus::IConnection& bus) {
    try {
        bus.requestName(kName);
        return kName;
    } catch (const sdbus::Error&) {
        std::string instance = kName + ".instance" + std::to_string(::getpid());
        bus.requestName(instance);
        return instance;
    }
}

}  // namespace

Service::Service() : name_(name_promise_.get_future()) {
    auto channel = make_channel<audio::media::State>();
    states_ = std::move(channel.tx);
    states_rx_ = std::move(channel.rx);
}

std::unique_ptr<Service> Service::start(Sender<audio::media::Command> commands) {
    std::unique_ptr<Service> s(new Service());
    // The thread keeps a bare pointer, which stays good because the Service is on the heap and its
    // destructor joins the thread.
    auto started = Thread::start(
        "ov-mpris", [svc = s.get(), commands = std::move(commands)](std::stop_token stop) mutable {
            svc->run(std::move(commands), stop);
        });
    if (started) {
        s->thread_ = std::move(*started);
    } else {
        // Media keys are a convenience: the player goes on without them.
        s->name_promise_.set_value("");
        logger::log("mpris: " + started.error().message);
    }
    return s;
}

Service::~Service() {
    thread_.request_stop();
    if (auto ended = thread_.join(); !ended) logger::log("mpris: " + ended.error().message);
}

void Service::publish(audio::media::State state) {
    // Queued before the poke: the other way round, the thread could wake, find no state and go
    // back to sleep with this one waiting.
    states_.send(std::move(state));
    wake_.poke();
}

std::string Service::wait_for_name(std::chrono::milliseconds timeout) const {
    if (name_.wait_for(timeout) != std::future_status::ready) return "";
    return name_.get();
}

void Service::run(Sender<audio::media::Command> commands, const std::stop_token& stop) {
    // A stop request wakes the poll below.
    std::stop_callback wake_on_stop(stop, [this] { wake_.poke(); });
    // Declared outside the try block that holds the player, so it outlives the object registered
    // on it.
    std::unique_ptr<sdbus::IConnection> bus;
    try {
        if (wake_.fd() < 0) throw sdbus::Error("org.orvane.Error", "no eventfd");
        bus = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& e) {
        name_promise_.set_value("");
        logger::log("mpris: no session bus (" + e.getMessage() +
                    "), media keys and widgets are off");
        return;
    }
    bool named = false;
    try {
        // The object exists before the name, so a client that sees the name
        // finds the player.
        PlayerObject player(*bus, std::move(commands));
        name_promise_.set_value(claim_name(*bus));
        named = true;
        while (!stop.stop_requested()) {
            while (bus->processPendingRequest()) {}
            // Only the newest queued state is shown: three waiting states make one announcement.
            std::optional<audio::media::State> latest;
            while (auto s = states_rx_.try_recv()) latest = std::move(s);
            if (latest) {
                player.show(*latest);
                continue;  // the signal may have queued output: look again
            }
            auto wait = bus->getEventLoopPollData();
            pollfd fds[2] = {{wait.fd, wait.events, 0}, {wake_.fd(), POLLIN, 0}};
            if (::poll(fds, 2, wait.getPollTimeout()) < 0 && errno != EINTR) break;
            // Drained before the queue is read again, so a state sent after this pokes anew and is
            // not missed.
            if (fds[1].revents & POLLIN) wake_.drain();
        }
    } catch (const sdbus::Error& e) {
        // A promise takes one value only; setting it again would throw.
        if (!named) name_promise_.set_value("");
        logger::log("mpris: " + e.getMessage() + ", media keys and widgets are off");
    }
}

}  // namespace orvane::mpris
