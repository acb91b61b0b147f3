#pragma once
// Single-producer single-consumer ring of float samples, split into a writing
// end and a reading end that may live on different threads. Each end is used
// by one thread at a time; callers that hand an end around wrap it in Locked.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace orvane::audio::ring {

namespace detail {
struct RingState {
    explicit RingState(size_t capacity) : buf(capacity + 1) {}
    // One slot stays empty so that full and empty differ.
    std::vector<float> buf;
    // Next slot to read; stored only by the reading end.
    std::atomic<size_t> read{0};
    // Next slot to write; stored only by the writing end.
    std::atomic<size_t> write{0};
};
}  // namespace detail

class Producer {
public:
    explicit Producer(std::shared_ptr<detail::RingState> s) : s_(std::move(s)) {}
    // Copies as many leading samples of `data` as fit; returns that count.
    size_t write(std::span<const float> data);
    // Samples that can be written now.
    size_t free_space() const;
    // Samples the ring holds when full.
    size_t capacity() const { return s_->buf.size() - 1; }

private:
    std::shared_ptr<detail::RingState> s_;
};

class Consumer {
public:
    explicit Consumer(std::shared_ptr<detail::RingState> s) : s_(std::move(s)) {}
    // Moves up to out.size() samples, oldest first; returns that count.
    size_t read(std::span<float> out);
    // Drops every sample written so far (the read position jumps to the write
    // position).
    void discard_all();
    // Samples that can be read now.
    size_t available() const;

private:
    std::shared_ptr<detail::RingState> s_;
};

struct Ring {
    Producer producer;
    Consumer consumer;
};

// A ring holding up to `capacity` samples.
Ring make_ring(size_t capacity);

// A value behind its own mutex; `with` runs a function on it under the lock.
template <class T>
class Locked {
public:
    explicit Locked(T value) : value_(std::move(value)) {}

    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mu_);
        return f(value_);
    }

private:
    std::mutex mu_;
    T value_;  // guarded by mu_
};

using SharedProducer = std::shared_ptr<Locked<Producer>>;
using SharedConsumer = std::shared_ptr<Locked<Consumer>>;

}  // namespace orvane::audio::ring
