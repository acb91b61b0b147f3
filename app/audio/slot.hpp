#pragma once
// A decode slot: one of the engine's two sample paths. Each Play gets a fresh
// decode thread bound to a slot; it opens the stream, decodes it, converts it
// to the device's rate and channels, and writes the samples into the slot's
// ring (for the output) and the spectrum ring (for the analyzer). When a
// stream that played drops, the same thread connects again (see
// core/audio/reconnect.hpp) while the ring plays out what it holds.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/audio/cell.hpp"
#include "app/audio/ring.hpp"
#include "app/audio/status_out.hpp"
#include "core/audio/command.hpp"
#include "core/audio/reconnect.hpp"
#include "core/util/channel.hpp"
#include "core/util/result.hpp"

namespace orvane::audio::slot {

struct Ready {};

// The plumbing of one slot, owned by the controller.
struct SlotIo {
    SlotIo(ring::Producer producer, ring::SharedConsumer consumer, SharedFloat gain);

    ring::SharedProducer producer;  // handed to the slot's current decode thread
    ring::SharedConsumer consumer;  // shared with the output callback
    SharedFloat gain;               // written by the controller, read by the output
};

// Everything a decode thread needs, moved into it.
struct DecodeJob {
    std::string url;
    ring::SharedProducer producer;
    ring::SharedProducer spectrum;
    uint32_t device_rate = 48000;
    uint16_t device_channels = 2;
    StatusOut status;
    Sender<Ready> ready;  // sent once, when the first connection decodes
    SharedFlag stop;
    ReconnectPolicy reconnect;
    // Set by the controller when a newer Play replaces this stream: it may
    // play on until then, but a drop ends it quietly instead of reconnecting.
    SharedFlag superseded;
    // Set by the decode thread while it is between connections, so that
    // superseding it then also stops it at once.
    SharedFlag reconnecting;
};

// One running decode thread, held by the controller.
class DecodeHandle {
public:
    DecodeHandle(Receiver<Ready> ready_rx, SharedFlag stop, SharedFlag finished,
                 SharedFlag superseded, SharedFlag reconnecting, std::thread thread);
    DecodeHandle(DecodeHandle&& o) noexcept;
    // Stops the thread held so far before taking the other's.
    DecodeHandle& operator=(DecodeHandle&& o) noexcept;
    // Stops the thread if the owner has not.
    ~DecodeHandle();

    // Tells the thread to finish and waits for it.
    void stop();
    // Takes a waiting ready signal, if any, without waiting.
    bool poll_ready();
    // A newer Play replaces this stream (true), or failed to start so this
    // stream goes on as before (false). A stream superseded while it is
    // reconnecting stops at once, without a report.
    void supersede(bool replaced);
    // True once the thread body has returned.
    bool finished() const { return !finished_ || finished_->load(); }

    bool ready = false;  // set by the controller once the ready signal came

private:
    Receiver<Ready> ready_rx_;
    SharedFlag stop_;
    SharedFlag finished_;  // set by the decode thread as its last act
    SharedFlag superseded_;
    SharedFlag reconnecting_;
    std::optional<std::thread> thread_;
};

// Starts a decode thread for `url` writing into `producer`. Ends the program
// with "failed to spawn thread" when the system refuses the thread.
DecodeHandle spawn_decode(std::string url, ring::SharedProducer producer,
                          ring::SharedProducer spectrum, uint32_t device_rate,
                          uint16_t device_channels, StatusOut status,
                          const ReconnectPolicy& reconnect = {});

// The work of a decode thread: open, probe, decode, resample, write, and
// connect again after a drop. Success only when told to stop (or replaced);
// an error when the stream cannot start, or when it dropped and every
// attempt to connect again failed (with the last attempt's reason).
Result<void> decode_slot(const DecodeJob& job);

}  // namespace orvane::audio::slot
