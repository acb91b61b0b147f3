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

#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <string>

#include "core/playback/media.hpp"
#include "core/util/channel.hpp"
#include "core/util/thread.hpp"
#include "core/util/wake.hpp"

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
    void run(Sender<audio::media::Command> commands, const std::stop_token& stop);

    // Written by the interface thread, read by the bus thread.
    Sender<audio::media::State> states_;
    // Bus thread only (moved into it at start).
    Receiver<audio::media::State> states_rx_;
    // Poked by a new state and by the stop request, to wake the bus
    // thread's poll.
    Wake wake_;
    std::promise<std::string> name_promise_;  // set once, by the bus thread
    std::shared_future<std::string> name_;
    Thread thread_;  // last: joined before the rest goes
};

}  // namespace orvane::mpris
