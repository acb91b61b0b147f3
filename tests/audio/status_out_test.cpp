/*
 * Plays scripted mixes of stream statuses and device events into a StatusOut and compares
 * everything its channel delivers with an exact list. Each Step is either a device event or a
 * status, and run() applies them in order before it reads the channel, so both the order and the
 * number of reports count. While the device is gone, the cases expect playing and reconnecting to
 * be held until it returns, and an error or idle to come through at once.
 */
#include "app/audio/mix/status_out.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::audio {
namespace {

// What the outlet is told, in order: a stream status, or the device going
// ("lost") and coming back ("back").
struct Step {
    std::string device;  // "lost", "back" or empty for `status`
    Status status = status::Idle{};
};

// All sends happen before the first receive, on one thread, so the channel has to hold a whole
// case's reports without a reader.
std::vector<Status> run(const std::vector<Step>& steps) {
    auto ch = make_channel<Status>();
    StatusOut out(ch.tx);
    for (const Step& s : steps) {
        // Any text other than the two device words falls through to send(), which then passes on
        // the step's status.
        if (s.device == "lost")
            out.device_lost("No such device");
        else if (s.device == "back")
            out.device_back();
        else
            out.send(s.status);
    }
    std::vector<Status> seen;
    while (auto s = ch.rx.try_recv()) seen.push_back(std::move(*s));
    return seen;
}

TEST(StatusOut, TheDeviceGoingAndComingBackIsReportedOnlyOverAStreamThatSounds) {
    const Status playing = status::Playing{44100, 2, std::string("Title")};
    const Status playing2 = status::Playing{44100, 2, std::string("Next title")};
    const Status reconnecting = status::Reconnecting{1, "server closed the stream"};
    // The text must match the one run() hands to device_lost(), because whole statuses are
    // compared.
    const Status lost = status::Error{"No such device", true};
    const Status gave_up = status::Error{"http status 404", false};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Status> seen;
    } cases[] = {
        {"plain statuses pass",
         {{"", status::Buffering{}}, {"", playing}},
         {status::Buffering{}, playing}},
        {"lost and back while playing",
         {{"", playing}, {"lost"}, {"back"}},
         {playing, lost, playing}},
        {"a title that changes while away comes after the device",
         {{"", playing}, {"lost"}, {"", playing2}, {"back"}},
         {playing, lost, playing2}},
        {"a reconnect while away is kept back too",
         {{"", playing}, {"lost"}, {"", reconnecting}, {"back"}},
         {playing, lost, reconnecting}},
        {"lost while reconnecting",
         {{"", reconnecting}, {"lost"}, {"back"}},
         {reconnecting, lost, reconnecting}},
        {"a stream that ends while away is news at once",
         {{"", playing}, {"lost"}, {"", gave_up}, {"back"}},
         {playing, lost, gave_up}},
        {"a stop while away is news and nothing follows the device",
         {{"", playing}, {"lost"}, {"", status::Idle{}}, {"back"}},
         {playing, lost, status::Idle{}}},
        {"nothing to hear: the device comes and goes unreported",
         {{"", status::Idle{}}, {"lost"}, {"back"}},
         {status::Idle{}}},
        {"before any stream", {{"lost"}, {"back"}}, {}},
        {"each loss once",
         {{"", playing}, {"lost"}, {"lost"}, {"back"}, {"back"}},
         {playing, lost, playing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.steps), c.seen);
    }
}

}  // namespace
}  // namespace orvane::audio
