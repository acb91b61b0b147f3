#pragma once
// A decode slot: one of the engine's two sample paths. Each Play gets a fresh
// pair of threads bound to a slot. The receiving thread (receive.hpp) opens
// the stream and stores its packets in the station's time-shift buffer as
// they arrive, connecting again when a stream that played drops (see
// core/stream/reconnect.hpp). The decode thread takes the packets from the
// buffer at its cursor (which pauses and seeks move), decodes them, converts
// them to the device's rate and channels, and writes the samples into the
// slot's ring (for the output) and the spectrum ring (for the analyzer).
//
// The decode thread tells the controller's thread when it has audio
// (Ready), where a seek cut its ring (Sought) and, as its last act, that it
// has returned (Ended); it starts the receiving thread and joins it before
// that. Where the slot is in its life is one value (Life) that the threads
// and the controller change by compare-and-swap.

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "app/audio/mix/controller.hpp"
#include "app/audio/mix/ring.hpp"
#include "app/audio/mix/status_out.hpp"
#include "app/audio/slot/slot_leveling.hpp"
#include "app/audio/timeshift/packet_store.hpp"
#include "core/stream/reconnect.hpp"
#include "core/util/channel.hpp"
#include "core/util/result.hpp"
#include "core/util/thread.hpp"

namespace orvane::audio::slot {

// The life of a decode thread.
enum class Life : uint8_t {
    // Opening its first connection; no audio yet.
    Connecting,
    // Audio flows (or a new connection after a drop is opened).
    Playing,
    // Between connections after a drop.
    Reconnecting,
    // A newer Play replaces the station: it plays on until that one fades
    // in, but a drop ends it quietly instead of connecting again.
    Retiring,
    // The thread has returned.
    Ended,
};

// Everything a decode thread needs, moved into it.
struct DecodeJob {
    uint64_t id = 0;  // the controller's name for it
    std::string url;
    // The slot ring's writing end, lent by the controller's thread, which
    // neither uses nor lends it again until this thread is joined.
    ring::Producer* producer = nullptr;
    ring::SharedProducer spectrum;
    uint32_t device_rate = 48000;
    uint16_t device_channels = 2;
    StatusOut status;
    Sender<control::Event> events;  // Ready once, Sought after seeks, Ended last
    ReconnectPolicy reconnect;
    // Leveling: the engine's setting, the station's loudness from earlier
    // visits, and where readings of its loudness go (may be empty).
    SharedLeveling leveling;
    std::string station;  // the name its readings go out under
    std::optional<float> learned_lufs;
    LoudnessSink on_loudness;
    // The station's buffer, and where its notices go.
    timeshift::StoreOptions store;
    Sender<EngineNotice> notices;
};

// One running decode thread, held by the controller's thread.
class DecodeThread {
public:
    // Starts the thread ("ov-decode"). An error when the system refuses it.
    static Result<DecodeThread> start(DecodeJob job);

    DecodeThread(DecodeThread&&) noexcept = default;
    DecodeThread& operator=(DecodeThread&&) noexcept = default;
    // Stops the thread if the owner has not.
    ~DecodeThread() = default;

    uint64_t id() const { return id_; }
    Life life() const { return life_->load(); }
    // The station's time-shift buffer.
    const timeshift::SharedStore& store() const { return store_; }

    // Asks the thread to finish, without waiting (to stop several at once).
    void request_stop() { thread_.request_stop(); }
    // Tells the thread to finish and waits for it.
    void stop();
    // A newer Play replaces this stream (true), or failed to start so this
    // stream goes on as before (false). A stream replaced while it is
    // between connections stops at once, without a report.
    void supersede(bool replaced);

private:
    DecodeThread() = default;

    uint64_t id_ = 0;
    std::shared_ptr<std::atomic<Life>> life_;
    timeshift::SharedStore store_;
    Thread thread_;
};

// One log line about the slot's station (the URL is outside text, so the
// line is sanitized), for either of its threads.
void log_line(const DecodeJob& job, const std::string& what);

// The work of a decode thread: start the receiving thread, then decode,
// resample and write what it stores. Success only when told to stop (or
// replaced); an error when the stream cannot start, or when it dropped and
// every attempt to connect again failed (with the last attempt's reason).
Result<void> decode_slot(const DecodeJob& job, std::atomic<Life>& life,
                         timeshift::PacketStore& store, const std::stop_token& stop);

}  // namespace orvane::audio::slot
