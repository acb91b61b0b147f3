#pragma once
// Single-producer single-consumer ring, split into a writing end and a
// reading end, lock-free: each end is owned by one thread at a time and
// hands over only by being moved (or lent to a thread that is joined before
// the owner uses it again); neither end is ever shared. The reading end may
// be told to drop what was written up to a position that the writing end's
// owner read (discard_to), so the owner of the writing end can empty the
// ring through the reader's thread without touching the reader's index.
// Sample rings hold floats; the mixer's command queue holds small messages.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::audio::ring {

namespace detail {
template <class T>
struct RingState {
    explicit RingState(size_t capacity) : buf(capacity + 1) {}
    // One slot stays empty so that full and empty differ.
    std::vector<T> buf;
    // Next slot to read; stored only by the reading end.
    std::atomic<size_t> read{0};
    // Next slot to write; stored only by the writing end.
    std::atomic<size_t> write{0};
};
}  // namespace detail

template <class T>
class BasicProducer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    BasicProducer() = default;
    explicit BasicProducer(std::shared_ptr<detail::RingState<T>> s) : s_(std::move(s)) {}

    // Copies as many leading values of `data` as fit; returns that count.
    size_t write(std::span<const T> data) {
        const size_t size = s_->buf.size();
        const size_t n = std::min(data.size(), free_space());
        size_t w = s_->write.load(std::memory_order_relaxed);
        const size_t first = std::min(n, size - w);
        std::copy_n(data.data(), first, s_->buf.data() + w);
        if (n > first) std::copy_n(data.data() + first, n - first, s_->buf.data());
        s_->write.store((w + n) % size, std::memory_order_release);
        return n;
    }
    // One value; false when the ring is full.
    bool push(const T& v) { return write(std::span<const T>(&v, 1)) == 1; }
    // Values that can be written now.
    size_t free_space() const {
        const size_t size = s_->buf.size();
        const size_t w = s_->write.load(std::memory_order_relaxed);
        const size_t r = s_->read.load(std::memory_order_acquire);
        return (r + size - w - 1) % size;
    }
    // Values the ring holds when full.
    size_t capacity() const { return s_->buf.size() - 1; }
    // Where the next value goes: everything before it was written already
    // (for Consumer::discard_to).
    size_t position() const { return s_->write.load(std::memory_order_relaxed); }
    bool valid() const { return s_ != nullptr; }

private:
    std::shared_ptr<detail::RingState<T>> s_;
};

template <class T>
class BasicConsumer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    BasicConsumer() = default;
    explicit BasicConsumer(std::shared_ptr<detail::RingState<T>> s) : s_(std::move(s)) {}

    // Moves up to out.size() values, oldest first; returns that count.
    size_t read(std::span<T> out) {
        const size_t size = s_->buf.size();
        const size_t n = std::min(out.size(), available());
        size_t r = s_->read.load(std::memory_order_relaxed);
        const size_t first = std::min(n, size - r);
        std::copy_n(s_->buf.data() + r, first, out.data());
        if (n > first) std::copy_n(s_->buf.data(), n - first, out.data() + first);
        s_->read.store((r + n) % size, std::memory_order_release);
        return n;
    }
    // The oldest value, if any.
    bool pop(T& out) { return read(std::span<T>(&out, 1)) == 1; }
    // Drops every value written so far (the read position jumps to the
    // write position).
    void discard_all() {
        s_->read.store(s_->write.load(std::memory_order_acquire), std::memory_order_release);
    }
    // Drops the values before `position` (a Producer::position() taken
    // earlier); nothing when the reader has passed it already.
    void discard_to(size_t position) {
        const size_t size = s_->buf.size();
        const size_t r = s_->read.load(std::memory_order_relaxed);
        if ((position + size - r) % size <= available())
            s_->read.store(position, std::memory_order_release);
    }
    // Values that can be read now.
    size_t available() const {
        const size_t size = s_->buf.size();
        const size_t r = s_->read.load(std::memory_order_relaxed);
        const size_t w = s_->write.load(std::memory_order_acquire);
        return (w + size - r) % size;
    }
    bool valid() const { return s_ != nullptr; }

private:
    std::shared_ptr<detail::RingState<T>> s_;
};

template <class T>
struct BasicRing {
    BasicProducer<T> producer;
    BasicConsumer<T> consumer;
};

// A ring holding up to `capacity` values.
template <class T = float>
BasicRing<T> make_ring(size_t capacity) {
    auto state = std::make_shared<detail::RingState<T>>(capacity);
    return BasicRing<T>{BasicProducer<T>(state), BasicConsumer<T>(state)};
}

using Producer = BasicProducer<float>;
using Consumer = BasicConsumer<float>;
using Ring = BasicRing<float>;

// A value behind its own mutex, for the one ring end that several threads
// write (the spectrum's, fed by both decode threads; never the output's).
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

}  // namespace orvane::audio::ring
