#include "app/mpris/service.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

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

void drain(int fd) {
    uint64_t count = 0;
    while (::read(fd, &count, sizeof count) > 0) {}
}

}  // namespace

Service::Service()
    : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), name_(name_promise_.get_future()) {
    auto channel = make_channel<audio::media::State>();
    states_ = std::move(channel.tx);
    states_rx_ = std::move(channel.rx);
}

std::unique_ptr<Service> Service::start(Sender<audio::media::Command> commands) {
    std::unique_ptr<Service> s(new Service());
    try {
        s->thread_ = std::thread([svc = s.get(), commands = std::move(commands)]() mutable {
            svc->run(std::move(commands));
        });
    } catch (const std::system_error&) {
        // Media keys are a convenience: the player goes on without them.
        s->name_promise_.set_value("");
        logger::log("mpris: failed to spawn thread");
    }
    return s;
}

Service::~Service() {
    stop_.store(true);
    uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void Service::publish(audio::media::State state) {
    states_.send(std::move(state));
    uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

std::string Service::wait_for_name(std::chrono::milliseconds timeout) const {
    if (name_.wait_for(timeout) != std::future_status::ready) return "";
    return name_.get();
}

void Service::run(Sender<audio::media::Command> commands) {
    std::unique_ptr<sdbus::IConnection> bus;
    try {
        if (wake_fd_ < 0) throw sdbus::Error("org.orvane.Error", "no eventfd");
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
        while (!stop_.load()) {
            while (bus->processPendingRequest()) {}
            std::optional<audio::media::State> latest;
            while (auto s = states_rx_.try_recv()) latest = std::move(s);
            if (latest) {
                player.show(*latest);
                continue;  // the signal may have queued output: look again
            }
            auto wait = bus->getEventLoopPollData();
            pollfd fds[2] = {{wait.fd, wait.events, 0}, {wake_fd_, POLLIN, 0}};
            if (::poll(fds, 2, wait.getPollTimeout()) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) drain(wake_fd_);
        }
    } catch (const sdbus::Error& e) {
        if (!named) name_promise_.set_value("");
        logger::log("mpris: " + e.getMessage() + ", media keys and widgets are off");
    }
}

}  // namespace orvane::mpris
