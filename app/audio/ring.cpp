/*
 * Copies samples through a circular buffer without a lock. Each end loads its own index relaxed,
 * as it alone stores it, and the other's with acquire. That pairs with the release store made
 * after copying, so samples are in place before they are read, and read before their slots are
 * reused.
 */
#include "app/audio/ring.hpp"

#include <algorithm>

namespace orvane::audio::ring {

Ring make_ring(size_t capacity) {
    auto state = std::make_shared<detail::RingState>(capacity);
    return Ring{Producer(state), Consumer(state)};
}

size_t Producer::free_space() const {
    const size_t size = s_->buf.size();
    const size_t w = s_->write.load(std::memory_order_relaxed);
    const size_t r = s_->read.load(std::memory_order_acquire);
    // Adding size first keeps the unsigned subtraction from wrapping: size 5, r 1, w 3 gives 7 - 4
    // = 3, less nothing more than the modulo.
    return (r + size - w - 1) % size;
}

size_t Producer::write(std::span<const float> data) {
    const size_t size = s_->buf.size();
    const size_t n = std::min(data.size(), free_space());
    size_t w = s_->write.load(std::memory_order_relaxed);
    // The copy splits where the buffer ends: size 5, w 3, n 4 puts two samples in slots 3 and 4,
    // two in 0 and 1, and w becomes 2.
    const size_t first = std::min(n, size - w);
    std::copy_n(data.data(), first, s_->buf.data() + w);
    std::copy_n(data.data() + first, n - first, s_->buf.data());
    w = (w + n) % size;
    s_->write.store(w, std::memory_order_release);
    return n;
}

size_t Consumer::available() const {
    const size_t size = s_->buf.size();
    const size_t r = s_->read.load(std::memory_order_relaxed);
    const size_t w = s_->write.load(std::memory_order_acquire);
    return (w + size - r) % size;
}

size_t Consumer::read(std::span<float> out) {
    const size_t size = s_->buf.size();
    const size_t n = std::min(out.size(), available());
    size_t r = s_->read.load(std::memory_order_relaxed);
    const size_t first = std::min(n, size - r);
    std::copy_n(s_->buf.data() + r, first, out.data());
    std::copy_n(s_->buf.data(), n - first, out.data() + first);
    r = (r + n) % size;
    s_->read.store(r, std::memory_order_release);
    return n;
}

void Consumer::discard_all() {
    s_->read.store(s_->write.load(std::memory_order_acquire), std::memory_order_release);
}

}  // namespace orvane::audio::ring
