#pragma once
// The time-shift buffer of one station: every packet its demuxer gives, kept
// in a spool (spool.hpp) with an index in memory, from the moment it arrives
// until it falls out of the kept window. Between the thread that receives a
// station and the thread that decodes it, so receiving never waits for
// decoding: what the server sends ahead of playback is stored at once, and
// what was heard stays for pausing, seeking and keeping songs.
//
// One receiving thread writes (add_part, append, finish), one decoding
// thread reads (next, set_heard); the engine's threads ask for seeks, keeps
// and the view. Every member past the constructor is guarded by one mutex;
// waits are on one condition, which each change rings.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "app/audio/timeshift/codec_params.hpp"
#include "app/audio/timeshift/spool.hpp"
#include "core/playback/command.hpp"
#include "core/playback/timeshift.hpp"
#include "core/timeshift/packet_clock.hpp"
#include "core/util/channel.hpp"

namespace orvane::audio::timeshift {

using namespace std::chrono_literals;

// How far the receiver may run ahead of real time from the start of a
// connection: a server's burst and its catching up after a stall are taken
// at once; a recording fetched faster than it plays is held to this lead.
// Without time-shift the buffer keeps this much unheard audio.
inline constexpr int64_t kReadAheadUs = 60'000'000;
// The memory a buffer without time-shift may take.
inline constexpr uint64_t kMemoryBytes = 8ull << 20;
// One index entry per this much audio: where a seek can start decoding.
inline constexpr int64_t kIndexStepUs = 250'000;
// Decoding restarts this much before a seek's target, so codecs that carry
// state from frame to frame (MP3's bit reservoir, AAC's overlap) are warm
// when the target is reached; the audio before it is decoded and dropped.
inline constexpr int64_t kWarmUpUs = 200'000;

struct StoreOptions {
    // Where the buffer's file goes; empty: in memory, without time-shift.
    std::filesystem::path folder;
    uint64_t max_bytes = 256ull << 20;
    // How much audio is kept; 0: none beyond what is not heard yet.
    int64_t keep_us = 30 * 60'000'000ll;
    // Where kept songs go, and the stream's address for their tags.
    std::filesystem::path recordings;
    std::string url;
};

// Why no more packets come.
struct StreamEnd {
    enum class Kind : uint8_t { Stopped, Finished, Failed };
    Kind kind = Kind::Stopped;
    std::string reason;  // for Failed
};

struct StoredPacket {
    int64_t at_us = 0;  // on the buffer's clock
    int64_t end_us = 0;
    uint32_t part = 0;
    int64_t pts = 0, dts = 0, duration = 0;  // in the part's time base
    int32_t flags = 0;
    // Samples the decoder drops at the start and end of this packet (the
    // encoder's delay and padding a file states).
    uint32_t skip_start = 0, skip_end = 0;
    std::vector<uint8_t> data;
};

struct StreamPart {
    uint32_t id = 0;
    SharedCodecParams params;
    // Begun after the stream dropped (its first audio fades in).
    bool resumed = false;
};

// What the decoding thread gets next.
namespace take {
struct Packet {
    StoredPacket packet;
};
// Decoding goes on from another place: a seek (to `target_us`, decode and
// drop what comes before it), or the oldest audio after what was to be
// heard fell out of the buffer.
struct Jumped {
    int64_t target_us = 0;
    bool seek = false;
};
struct End {
    StreamEnd end;
};
struct Stopped {};
// A report of the receiver's, due now (see report()).
struct Report {
    Status status;
};
}  // namespace take
using Take = std::variant<take::Packet, take::Jumped, take::End, take::Stopped, take::Report>;

// A song to write, as the receiving thread finds it due.
struct KeepJob {
    uint64_t mark = 0;
    int64_t from_us = 0;
    std::optional<int64_t> to_us;  // nothing: as far as the buffer goes
    std::optional<std::string> title;
    std::string station;
    int64_t clock_ms = 0;
    bool partial = false;
};

class PacketStore {
public:
    // A store in a file in options.folder, or in memory when there is none
    // or it cannot be made (with a notice).
    PacketStore(StoreOptions options, Sender<EngineNotice> notices);

    // Receiving thread. ------------------------------------------------
    // A new part of the stream begins with the next packet.
    uint32_t add_part(SharedCodecParams params, bool resumed);
    // Stores a packet of the newest part; `title`: a new song begins with it
    // (`joined` when the stream was joined in the middle of it). True when
    // a kept song waits for its file, which may now be due (see due_keeps).
    bool append(const StoredPacket& p, std::optional<std::string> title, bool joined);
    // No more packets: why.
    void finish(StreamEnd end);
    // Waits until the receiver is no more than kReadAheadUs ahead of real
    // time; false when `stop` was asked.
    bool pace(const std::stop_token& stop);
    // The title of the newest mark (to tell a new title from the last).
    std::optional<std::string> last_title() const;
    // Reports `s` (about the connection: a drop, an attempt to connect
    // again) through the decoder once it has taken what was stored before
    // it, so a listener is told as the buffer runs out, not while it plays.
    void report(Status s);
    // Songs whose end has arrived (or every pending one when `ending`).
    std::vector<KeepJob> due_keeps(bool ending);
    // Reads the packets of [from, to) in order, each into `each` (false
    // stops). The part of each packet goes with it.
    void read_range(int64_t from_us, std::optional<int64_t> to_us,
                    const std::function<bool(const StoredPacket&, const StreamPart&)>& each) const;
    const std::filesystem::path& recordings() const { return options_.recordings; }
    const std::string& url() const { return options_.url; }
    void notify(EngineNotice n) const { notices_.send(std::move(n)); }

    // Decoding thread. -------------------------------------------------
    // The next packet at the cursor, waiting for one.
    Take next(const std::stop_token& stop);
    // The part `id`.
    std::optional<StreamPart> part(uint32_t id) const;
    // What is heard now, on the buffer's clock.
    void set_heard(int64_t at_us);
    // The first title announced after mark `after` (0: from the start) and
    // by `at_us` (a joined song's title is not known before its metadata
    // came): its mark's id and the title.
    std::optional<std::pair<uint64_t, std::string>> title_after(uint64_t after,
                                                                int64_t at_us) const;
    // The `after` from which title_after gives the title heard at `at_us`
    // first (after a seek).
    uint64_t mark_before(int64_t at_us) const;
    // Waits up to `t` for a change (a seek asked, a stop); for the decoder
    // waiting for room in its ring.
    void wait_for_change(const std::stop_token& stop, std::chrono::milliseconds t);
    bool seek_pending() const;

    // Engine threads. --------------------------------------------------
    void seek(Seek to);
    void set_paused(bool on);
    void keep(std::optional<uint64_t> mark, std::string station);
    void set_recording(bool on, std::string station);
    TimeshiftView view() const;

private:
    struct Point {
        int64_t at_us;
        uint64_t pos;
        uint32_t part;
    };
    struct Mark {
        uint64_t id;
        int64_t at_us;
        int64_t clock_ms;
        std::optional<std::string> title;
        // Where the title arrived: a song joined in its middle starts (at_us)
        // at its connection's start, but is named from here on.
        int64_t announced_us = 0;
        bool kept = false;
        bool pending = false;  // kept, file not written yet
        bool partial = false;  // its start is not in the buffer
        std::string station;   // for the file's tags
    };

    bool timeshift_on() const { return options_.keep_us > 0 && spool_->on_disk(); }
    // Where a packet goes on the buffer's clock.
    struct Placed {
        int64_t at_us = 0;
        int64_t end_us = 0;
        uint32_t part = 0;
    };
    void write_record(const StoredPacket& p, const Placed& at);
    void fall_back_to_memory(const std::string& why);
    // The notice and the log line for time-shift turned off.
    void tell_timeshift_off(const std::string& why);
    // The part `id` among those held, or nothing (mu_ held).
    const StreamPart* find_part(uint32_t id) const;
    void drop_old();
    std::optional<StoredPacket> read_at(uint64_t pos, uint64_t* next) const;
    int64_t start_us() const;
    uint64_t unheard_bytes() const;
    int64_t live_us() const;
    std::vector<int64_t> mark_times() const;
    std::optional<size_t> heard_song() const;
    void keep_mark(Mark& m, const std::string& station);
    Take jump_to(int64_t target_us);
    static int64_t now_ms();

    const StoreOptions options_;
    Sender<EngineNotice> notices_;
    mutable std::mutex mu_;
    mutable std::condition_variable_any changed_;
    std::unique_ptr<Spool> spool_;
    std::vector<StreamPart> parts_;
    std::deque<Point> points_;
    std::deque<Mark> marks_;
    ::orvane::timeshift::PacketClock clock_;
    int64_t newest_at_ = -1;  // the last packet's start
    uint32_t newest_part_ = 0;
    int64_t part_start_us_ = 0;    // the newest part's first packet
    std::vector<uint8_t> record_;  // the record being written
    std::optional<StreamEnd> end_;
    uint64_t cursor_ = 0;  // the decoder's next record
    bool cursor_set_ = false;
    int64_t heard_us_ = 0;
    // How far behind the newest audio playing "live" is (the read-ahead),
    // as last seen while not shifted.
    int64_t lag_us_ = 0;
    bool shifted_ = false;  // paused or sought away from live
    bool paused_ = false;
    bool recording_ = false;
    // Marks kept and not written yet, at most (due_keeps counts them anew):
    // while there are none the receiver does not look for due files.
    size_t pending_keeps_ = 0;
    bool receiver_waits_ = false;  // in pace(), for the decoder to take some
    bool reader_waits_ = false;    // in next(), for a packet
    std::string recording_station_;
    int64_t lost_us_ = 0;
    std::optional<Seek> seek_;
    struct Report {
        uint64_t pos;  // told once the decoder's cursor is here
        Status status;
    };
    std::deque<Report> reports_;
    // Real time and buffer time the receiver's lead is counted from.
    std::chrono::steady_clock::time_point pace_since_{};
    int64_t pace_from_us_ = 0;
};

using SharedStore = std::shared_ptr<PacketStore>;

}  // namespace orvane::audio::timeshift
