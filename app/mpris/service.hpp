#pragma once
// The MPRIS 2 service: the player on the session bus as
// "org.mpris.MediaPlayer2.orvane" (or ".instance<pid>" beside another
// orvane), so media keys, desktop widgets and playerctl can see and drive it.
//
// Its own thread owns the bus connection and everything on it. Calls from the
// bus become media commands sent to the interface thread (nothing of the
// player is changed here); the interface thread hands over a new state when
// its own changed, and the bus thread answers property reads from it and
// announces each change with PropertiesChanged. Without a session bus the
// thread writes one line to the log and ends; the player runs as before.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/audio/media.hpp"
#include "core/util/channel.hpp"

namespace orvane::mpris {

class Service {
public:
    // Starts the bus thread; calls arrive on `commands`.
    static std::unique_ptr<Service> start(Sender<audio::media::Command> commands);
    // Leaves the bus and joins the thread.
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Hands a new state to the bus thread (interface thread).
    void publish(audio::media::State state);

    // The bus name claimed, or "" when there is no bus; waits at most
    // `timeout` for the thread to get that far (then also "").
    std::string wait_for_name(std::chrono::milliseconds timeout) const;

private:
    Service();
    void run(Sender<audio::media::Command> commands);

    // Written by the interface thread, read by the bus thread.
    Sender<audio::media::State> states_;
    std::atomic<bool> stop_{false};
    // Bus thread only (moved into it at start).
    Receiver<audio::media::State> states_rx_;
    // An eventfd: the interface thread writes to wake the bus thread's poll.
    int wake_fd_ = -1;
    std::promise<std::string> name_promise_;  // set once, by the bus thread
    std::shared_future<std::string> name_;
    std::thread thread_;
};

}  // namespace orvane::mpris
