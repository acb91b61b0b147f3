// The one thread starter: named, stopped through its token, joined, and a
// body's failure (an error or an escaping exception) is a value.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>

#include "core/util/channel.hpp"
#include "core/util/thread.hpp"

using namespace orvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The name the kernel shows for thread `tid` of this process.
std::string thread_name(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

}  // namespace

TEST(Thread, IsNamedAndEndsWithItsBodysOutcome) {
    struct Case {
        std::string what;
        std::function<Result<void>()> body;
        std::string error;  // "" for success
    };
    const std::vector<Case> cases = {
        {"success", [] { return Result<void>(); }, ""},
        {"the body's error", [] { return Result<void>(Error("disk full")); }, "disk full"},
        {"an exception", []() -> Result<void> { throw std::runtime_error("bad state"); },
         "thread ov-test-thread-x failed: bad state"},
        {"something not an exception", []() -> Result<void> { throw 42; },
         "thread ov-test-thread-x failed: unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::promise<pid_t> tid;
        auto t = Thread::start("ov-test-thread-x", [&](std::stop_token) {
            tid.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
            // Long enough for the name to be read while the thread lives.
            std::this_thread::sleep_for(20ms);
            return c.body();
        });
        ASSERT_TRUE(t) << t.error().message;
        // The kernel keeps 15 bytes of a name.
        EXPECT_EQ(thread_name(tid.get_future().get()), "ov-test-thread-");
        Result<void> ended = t->join();
        EXPECT_EQ(ended.ok(), c.error.empty());
        if (!ended) {
            EXPECT_EQ(ended.error().message, c.error);
        }
        EXPECT_FALSE(t->joinable());
    }
}

TEST(Thread, DroppingTheHandleStopsTheBodyAndWaitsForIt) {
    std::atomic<bool> finished{false};
    auto ch = make_channel<int>();
    const auto t0 = Clock::now();
    {
        // Waits on a channel nobody writes to, and for a long time: only the
        // stop request ends either wait.
        auto t =
            Thread::start("ov-test-wait", [&, rx = std::move(ch.rx)](std::stop_token stop) mutable {
                EXPECT_EQ(rx.recv(stop), std::nullopt);
                EXPECT_FALSE(sleep_for(stop, 60s));
                finished = true;
            });
        ASSERT_TRUE(t) << t.error().message;
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(finished.load());
    }
    EXPECT_TRUE(finished.load()) << "the handle went before the body ended";
    EXPECT_LT(Clock::now() - t0, 2s);
}

TEST(Thread, SleepForWaitsItsTimeWhenNotStopped) {
    std::stop_source source;
    const auto t0 = Clock::now();
    EXPECT_TRUE(sleep_for(source.get_token(), 30ms));
    EXPECT_GE(Clock::now() - t0, 30ms);
    source.request_stop();
    EXPECT_FALSE(sleep_for(source.get_token(), 60s));
}

TEST(Thread, AMovedHandleStillJoinsItsThreadOnce) {
    std::atomic<int> runs{0};
    auto t = Thread::start("ov-test-move", [&](std::stop_token stop) {
        ++runs;
        (void)sleep_for(stop, 60s);
    });
    ASSERT_TRUE(t) << t.error().message;
    Thread held = std::move(*t);
    EXPECT_FALSE(t->joinable());
    EXPECT_TRUE(held.joinable());
    // Assigning over a running thread stops and joins it first.
    held = Thread();
    EXPECT_FALSE(held.joinable());
    EXPECT_EQ(runs.load(), 1);
}
