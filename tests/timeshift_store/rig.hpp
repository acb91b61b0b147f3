#pragma once
// What the spool and store tests share: MP3-like packets that say which
// they are, a store with its notices, a decoder's next() that cannot hang,
// and a small tmpfs to fill.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/audio/timeshift/packet_store.hpp"
#include "core/util/channel.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane::audio::timeshift::rig {

// FFmpeg's MP3 time base; a frame of 1152 samples at 44.1 kHz.
inline constexpr AVRational kTimeBase{1, 14112000};
inline constexpr int64_t kFrameTicks = 368'640;
inline constexpr int64_t kFrameUs = 26'122;  // on the store's clock, rounded down
inline constexpr int64_t kFramesPerSecond = 1'000'000 / kFrameUs + 1;

// Where packet `n` of a store's only part starts, and where it ends.
constexpr int64_t at_of(int64_t n) { return n * kFrameTicks * 1'000'000 / kTimeBase.den; }
constexpr int64_t end_of(int64_t n) { return at_of(n) + kFrameUs; }

// Codec parameters of MP3 at 44.1 kHz, stereo (loads FFmpeg).
SharedCodecParams mp3_params();

// Packet `n` of a part: its timestamps, and bytes that name it.
StoredPacket packet(int64_t n, size_t size = 400);
// Which packet `p` is (see packet()).
int64_t number_of(const StoredPacket& p);

// A store and what it tells.
struct Station {
    explicit Station(StoreOptions options);
    // A new part (a connection); its packets count from 0 again.
    uint32_t connect();
    // `count` packets of the part, the first beginning song `title`.
    void send(int64_t count, std::optional<std::string> title = std::nullopt, bool joined = false,
              size_t size = 400);
    void send_seconds(double seconds, std::optional<std::string> title = std::nullopt) {
        send(static_cast<int64_t>(seconds * 1'000'000 / kFrameUs), std::move(title));
    }
    // The decoder's next(), given up (take::Stopped) after `limit`.
    Take take(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The next `count` takes, each a packet (a test failure otherwise).
    std::vector<StoredPacket> packets(size_t count);
    // The notices so far.
    std::vector<EngineNotice> notices();

    Channel<EngineNotice> channel = make_channel<EngineNotice>();
    PacketStore store;
    int64_t sent = 0;  // packets of the part so far
};

// "Packet" / "Jumped{...}" / "End" / "Stopped" / "Report": for failures.
std::string describe(const Take& t);

// A tmpfs of `bytes` mounted on a fresh folder, unmounted when it goes;
// reason() says why there is none (no root, no mount in a container).
class SmallDisk {
public:
    explicit SmallDisk(uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    std::filesystem::path path() const { return dir_.path() / "disk"; }

private:
    testing::TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

// The targets of this process's open files (as /proc/self/fd shows them)
// that lie in `folder`.
std::vector<std::string> open_files_in(const std::filesystem::path& folder);

}  // namespace orvane::audio::timeshift::rig
