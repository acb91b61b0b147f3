#pragma once
// Unbounded first-in-first-out channel with any number of senders and one
// receiver. Sends never block; a send after the receiver is gone is dropped
// and reported as false, which callers are free to ignore. A receiver that
// waits on something else as well (poll() on a terminal) can ask to be woken
// by every send: set_wake(). A receiver's waits also end when its thread is
// asked to stop (a std::stop_token).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace orvane {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mu;
    std::condition_variable_any cv;
    std::deque<T> queue;         // guarded by mu
    int senders = 0;             // guarded by mu
    bool receiver_alive = true;  // guarded by mu
    std::function<void()> wake;  // guarded by mu; run by each send
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { detach(); }

    // Queues `value`; false when the receiver is gone (the value is dropped).
    bool send(T value) const {
        if (!s_) return false;
        {
            std::lock_guard lock(s_->mu);
            if (!s_->receiver_alive) return false;
            s_->queue.push_back(std::move(value));
            if (s_->wake) s_->wake();
        }
        s_->cv.notify_one();
        return true;
    }

    bool valid() const { return s_ != nullptr; }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        ++s_->senders;
    }
    void detach() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mu);
            --s_->senders;
        }
        s_->cv.notify_all();
        s_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        s_ = std::move(o.s_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Takes the oldest value without waiting.
    std::optional<T> try_recv() {
        if (!s_) return std::nullopt;
        std::lock_guard lock(s_->mu);
        return pop_locked();
    }

    // Waits up to `timeout` for a value; empty on time-out or when every
    // sender is gone and the queue is drained.
    template <class Rep, class Period>
    std::optional<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mu);
        s_->cv.wait_for(lock, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; });
        return pop_locked();
    }

    // Waits for a value; empty once every sender is gone and nothing is left.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mu);
        s_->cv.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
        return pop_locked();
    }

    // Waits for a value until `stop` is requested (empty then), or until
    // `deadline` when one is given (empty at the deadline), or until every
    // sender is gone and nothing is left.
    std::optional<T> recv(const std::stop_token& stop,
                          std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mu);
        auto ready = [&] { return !s_->queue.empty() || s_->senders == 0; };
        if (deadline)
            s_->cv.wait_until(lock, stop, *deadline, ready);
        else
            s_->cv.wait(lock, stop, ready);
        if (stop.stop_requested()) return std::nullopt;
        return pop_locked();
    }

    // Runs `wake` after every send from now on (on the sending thread, under
    // the channel's lock: it must be quick, never block and never use this
    // channel), such as poking a Wake the receiving thread polls.
    void set_wake(std::function<void()> wake) {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        s_->wake = std::move(wake);
    }

    // True when every sender is gone (values may still be queued).
    bool disconnected() const {
        if (!s_) return true;
        std::lock_guard lock(s_->mu);
        return s_->senders == 0;
    }

    bool valid() const { return s_ != nullptr; }

private:
    std::optional<T> pop_locked() {
        if (s_->queue.empty()) return std::nullopt;
        T v = std::move(s_->queue.front());
        s_->queue.pop_front();
        return v;
    }
    void close() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        s_->receiver_alive = false;
        s_->queue.clear();
        s_->wake = nullptr;
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
struct Channel {
    Sender<T> tx;
    Receiver<T> rx;
};

template <class T>
Channel<T> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return Channel<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace orvane
