#pragma once
// Shared cells between the engine's threads: a 32-bit float stored atomically
// as its bits (volume, slot gains) and an atomic switch.

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

namespace orvane::audio {

class FloatCell {
public:
    explicit FloatCell(float v = 0.0f) : bits_(std::bit_cast<uint32_t>(v)) {}
    float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
    void store(float v) { bits_.store(std::bit_cast<uint32_t>(v), std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> bits_;
};

using SharedFloat = std::shared_ptr<FloatCell>;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

inline SharedFloat make_float_cell(float v) { return std::make_shared<FloatCell>(v); }
inline SharedFlag make_flag(bool v) { return std::make_shared<std::atomic<bool>>(v); }

}  // namespace orvane::audio
