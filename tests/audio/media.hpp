#pragma once
// Test media: audio files made with ffmpeg, and a decode thread run against
// a local server with its output gathered, with the names the decode tests
// use to serve the media and to measure the tone that comes out.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/audio/slot/decode_slot.hpp"
#include "core/playback/command.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/tone.hpp"

namespace orvane::audio::test {

namespace tone = orvane::testing::tone;
using orvane::testing::AudioStreamServer;
using orvane::testing::ServedStream;

struct MediaKind {
    std::string name;
    uint32_t rate;
    uint16_t channels;
    std::vector<std::string> encode;  // ffmpeg output options
};

// Every container and codec a station may send.
const std::vector<MediaKind>& all_media_kinds();

// Writes `seconds` of a `freq` Hz sine (peak 0.5) encoded as `kind` into
// `dir` and returns the file's bytes.
std::string make_media(const std::filesystem::path& dir, const MediaKind& kind, double freq,
                       double seconds);

// A PCM WAV file whose header states `rate`, `channels` and `bits` per
// sample as given (however absurd), its sizes unknown as a live stream's
// are, then `data_bytes` of silence.
std::string wav_stream(uint32_t rate, uint16_t channels, uint16_t bits, size_t data_bytes);

// The peak resident memory of this process so far, in bytes.
size_t peak_resident_bytes();

// A decode thread on its own, as the controller's thread would hold it:
// its slot ring, its statuses and its reports to the controller.
class LoneDecoder {
public:
    // Starts decoding `url` at 48000 Hz stereo into a ring of `ring_samples`.
    LoneDecoder(const std::string& url, size_t ring_samples, const ReconnectPolicy& reconnect = {});

    // Whether the Ready report came (so far).
    bool ready();
    // Whether the thread has returned.
    bool finished() const { return thread_->life() == slot::Life::Ended; }
    slot::DecodeThread& thread() { return *thread_; }
    ring::Consumer& samples() { return ring_.consumer; }
    Receiver<Status>& statuses() { return statuses_; }

private:
    ring::Ring ring_;  // before the thread, which writes into it
    Receiver<Status> statuses_;
    Receiver<control::Event> events_;
    bool ready_ = false;
    std::optional<slot::DecodeThread> thread_;
};

// What one decode thread did, from start to end.
struct DecodeRun {
    std::vector<Status> statuses;
    std::vector<float> samples;  // at 48000 Hz stereo
    bool ready = false;
};

// One second of what run_decoder gathers.
inline constexpr size_t kOneSecond = 96000;

// Runs a decode thread for `url` at 48000 Hz stereo, draining its ring until
// the thread ends or `max_samples` were gathered (then it is stopped).
DecodeRun run_decoder(const std::string& url, size_t max_samples,
                      std::chrono::milliseconds limit = std::chrono::seconds(30),
                      const ReconnectPolicy& reconnect = {});

// Connects no more after a drop: the stream's end is its last report.
inline const ReconnectPolicy kNoReconnect{.give_up_after = std::chrono::milliseconds(0)};

// The titles of the Playing statuses, in order (absent ones included).
std::vector<std::optional<std::string>> playing_titles(const std::vector<Status>& statuses);

}  // namespace orvane::audio::test
