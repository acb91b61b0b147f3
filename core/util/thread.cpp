#include "core/util/thread.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace orvane {

Thread& Thread::operator=(Thread&& o) noexcept {
    if (this != &o) {
        request_stop();
        (void)join();
        thread_ = std::move(o.thread_);
        outcome_ = std::move(o.outcome_);
    }
    return *this;
}

Thread::~Thread() {
    request_stop();
    (void)join();
}

Result<void> Thread::join() {
    if (!thread_.joinable()) return {};
    thread_.join();
    if (outcome_ && outcome_->error) return *outcome_->error;
    return {};
}

void Thread::enter(const std::string& name) {
    // The kernel keeps 15 bytes of a thread's name.
    const std::string shown = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shown.c_str());
}

Error Thread::escaped(const std::string& name, std::exception_ptr e) {
    try {
        std::rethrow_exception(std::move(e));
    } catch (const std::exception& x) {
        return Error("thread " + name + " failed: " + x.what());
    } catch (...) {
        return Error("thread " + name + " failed: unknown exception");
    }
}

Error Thread::refused(const std::string& name, const std::exception& e) {
    return Error("cannot start thread " + name + ": " + e.what());
}

bool sleep_for(const std::stop_token& stop, std::chrono::nanoseconds d) {
    // One waiting place per thread: nothing else ever notifies it, so the
    // wait ends at the time-out or at the stop request.
    thread_local std::mutex mu;
    thread_local std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, d, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace orvane
