#include "app/audio/mix/mixer.hpp"

#include <algorithm>

namespace orvane::audio::output {
namespace {

constexpr size_t kBlock = 1024;

// One slot's samples at a fixed gain added into `out`, block by block from
// a fixed scratch buffer.
void add_slot(ring::Consumer& slot, float gain, std::span<float> out) {
    // The negated test also turns away a NaN gain, which `gain <= 0` would let through.
    if (!(gain > 0.0f)) return;
    std::array<float, kBlock> scratch;
    for (size_t off = 0; off < out.size(); off += kBlock) {
        const size_t n = std::min(kBlock, out.size() - off);
        const size_t got = slot.read(std::span<float>(scratch.data(), n));
        for (size_t i = 0; i < got; ++i) out[off + i] += gain * scratch[i];
        // A short read means the ring ran dry; the rest of `out` keeps what it already holds.
        if (got < n) return;
    }
}

}  // namespace

void mix_output(ring::Consumer& slot0, ring::Consumer& slot1, std::span<float> out, float volume,
                float gain0, float gain1) {
    std::fill(out.begin(), out.end(), 0.0f);
    add_slot(slot0, gain0, out);
    add_slot(slot1, gain1, out);
    for (float& s : out) s *= volume;
}

Mixer::Mixer(std::array<ring::Consumer, 2> slots, SharedFloat volume) : volume_(std::move(volume)) {
    slots_[0].ring = std::move(slots[0]);
    slots_[1].ring = std::move(slots[1]);
    auto queue = ring::make_ring<MixCommand>(kQueueSize);
    commands_tx_ = std::move(queue.producer);
    commands_ = std::move(queue.consumer);
}

void Mixer::set_format(uint32_t rate, uint16_t channels) {
    rate_ = rate;
    channels_ = channels == 0 ? 1 : channels;
}

void Mixer::apply_commands() {
    MixCommand c;
    while (commands_.pop(c)) {
        Slot& s = slots_[c.slot & 1u];
        if (c.kind == MixCommand::Kind::Discard) {
            // A later Discard replaces the position of one still waiting.
            s.discard_due = true;
            s.discard_at = c.position;
            apply_discard(s);
            continue;
        }
        // A slot that rises again starts from what was written after the
        // discard, even if its old samples were still fading out.
        if (c.to > 0.0f && s.discard_due) {
            s.ring.discard_to(s.discard_at);
            s.discard_due = false;
        }
        // For example, 450 ms at 48000 Hz is 21600 frames; 0 ms gives 0.
        const double frames = double(c.ms) * double(rate_) / 1000.0;
        s.ramp.start(c.to, frames > 0.0 ? static_cast<size_t>(frames) : 0);
    }
}

void Mixer::apply_discard(Slot& s) {
    if (!s.discard_due || !s.ramp.silent()) return;
    s.ring.discard_to(s.discard_at);
    s.discard_due = false;
}

bool Mixer::mix(std::span<float> out) {
    apply_commands();
    bool audible = false;
    // Taken before mixing, so a buffer in which a fade-out finishes still counts as audible.
    for (const Slot& s : slots_) audible = audible || s.ramp.gain() > 0.0f || s.ramp.moving();
    // Steps end on whole frames.
    const size_t step = std::max<size_t>(kStep / channels_, 1) * channels_;
    // With 6 channels a step is 4096 / 6 = 682 frames, or 4092 samples.
    for (size_t off = 0; off < out.size(); off += step)
        mix_step(out.subspan(off, std::min(step, out.size() - off)));
    // A fade that ended in this buffer lets its waiting discard happen now.
    for (size_t i = 0; i < slots_.size(); ++i) {
        apply_discard(slots_[i]);
        shown_[i].store(slots_[i].ramp.gain());
    }
    return audible;
}

void Mixer::mix_step(std::span<float> out) {
    const float volume = volume_->load();
    std::fill(out.begin(), out.end(), 0.0f);
    const size_t frames = out.size() / channels_;
    for (Slot& s : slots_) {
        // A silent slot is not read: its samples stay for later.
        if (s.ramp.silent()) continue;
        std::span<float> in(scratch_.data(), frames * channels_);
        // A fade to silence (a pause) takes no more than it plays: the
        // rest stays in the ring for the resume.
        const size_t got = s.ring.read(in.first(s.ramp.audible_frames(frames) * channels_));
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(got), in.end(), 0.0f);
        for (size_t f = 0; f < frames; ++f) {
            const float g = s.ramp.next();
            for (size_t c = 0; c < channels_; ++c)
                out[f * channels_ + c] += g * in[f * channels_ + c];
        }
    }
    for (float& x : out) x *= volume;
}

}  // namespace orvane::audio::output
