#pragma once
// The receiving half of a decode slot: opens the station, demuxes it and
// stores every packet in the station's buffer the moment it arrives, never
// waiting for the decoder (only for real time, past a long lead). Title
// changes become marks at the packet they belong to. When a stream that
// played drops, it connects again while the decoder plays what is stored;
// each connection is a new part of the buffer. Kept songs are written to
// their files here, when their end arrives (or, cut short, when receiving
// ends).

#include <atomic>
#include <stop_token>

#include "app/audio/slot/decode_slot.hpp"
#include "app/audio/timeshift/packet_store.hpp"

namespace orvane::audio::slot {

// The thread's body: receives until the stream ends, fails for good or
// `stop` is asked, then tells the store why.
void run_receive(const DecodeJob& job, std::atomic<Life>& life, timeshift::PacketStore& store,
                 const std::stop_token& stop);

// Writes the songs due in `store` to their files (all pending ones, cut
// short, when `ending`), each with a notice.
void write_kept_songs(timeshift::PacketStore& store, bool ending);

}  // namespace orvane::audio::slot
