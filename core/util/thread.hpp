#pragma once
// The one way the program runs a thread: named (top -H, ps -L and perf show
// which is which), told to stop through a std::stop_token, always joined
// (destroying the handle asks the body to stop and waits for it), and
// reporting how its body ended as a value: a body's error, or an exception
// that escaped it, comes back from join() instead of ending the process.
// A thread the system refuses is an error from start(), not a fatal one.
//
// Waiting for time to pass goes through sleep_for(), which a stop request
// cuts short, so no thread sleeps in steps to look at a flag.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/util/result.hpp"

namespace orvane {

class Thread {
public:
    // Starts `body` on a new thread named `name` (at most 15 bytes are
    // shown). `body` takes a std::stop_token and returns void or
    // Result<void>. Error "cannot start thread NAME: ..." when the system
    // refuses the thread.
    template <class Body>
    static Result<Thread> start(std::string name, Body body);

    Thread() = default;
    Thread(Thread&&) noexcept = default;
    // Stops and joins the thread held so far before taking the other's.
    Thread& operator=(Thread&& o) noexcept;
    // Asks the body to stop and waits for it.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Whether a thread is held that was not joined yet.
    bool joinable() const { return thread_.joinable(); }
    // Asks the body to stop (its token says so); does not wait.
    void request_stop() { thread_.request_stop(); }
    // Waits for the body to end (without asking it to stop): its own error, an error naming the
    // exception that escaped it, or success. Success for an empty handle.
    Result<void> join();

private:
    // What the body left behind; written by the thread before it ends, read
    // only after join().
    struct Outcome {
        std::string name;
        std::optional<Error> error;
    };

    static void enter(const std::string& name);
    static Error escaped(const std::string& name, std::exception_ptr e);
    static Error refused(const std::string& name, const std::exception& e);

    std::jthread thread_;
    std::shared_ptr<Outcome> outcome_;
};

// Waits `d` unless `stop` is requested first; false when it was (at once
// when it already is). The wait ends at the stop request, not at a check.
bool sleep_for(const std::stop_token& stop, std::chrono::nanoseconds d);

template <class Body>
Result<Thread> Thread::start(std::string name, Body body) {
    Thread t;
    t.outcome_ = std::make_shared<Outcome>(Outcome{std::move(name), std::nullopt});
    try {
        t.thread_ = std::jthread([outcome = t.outcome_,
                                  body = std::move(body)](std::stop_token stop) mutable {
            enter(outcome->name);
            try {
                if constexpr (std::is_same_v<std::invoke_result_t<Body&, std::stop_token>, void>) {
                    body(std::move(stop));
                } else {
                    if (Result<void> r = body(std::move(stop)); !r) outcome->error = r.error();
                }
            } catch (...) {
                outcome->error = escaped(outcome->name, std::current_exception());
            }
        });
    } catch (const std::exception& e) {
        return refused(t.outcome_->name, e);
    }
    return t;
}

}  // namespace orvane
