#include "app/audio/slot/receive.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/audio/decode/demuxer.hpp"
#include "app/audio/decode/packet_decoder.hpp"
#include "app/audio/source/open.hpp"
#include "app/audio/timeshift/song_file.hpp"
#include "app/log/logger.hpp"
#include "core/text/text.hpp"

namespace orvane::audio::slot {
namespace {

using Clock = std::chrono::steady_clock;
using timeshift::PacketStore;
using timeshift::StreamEnd;

// Opens the stream and its demuxer: one connection. A playlist's entry
// counts only once its track's decoder opens too.
Result<std::unique_ptr<decoder::Demuxer>> connect(const DecodeJob& job,
                                                  const std::stop_token& stop) {
    std::unique_ptr<decoder::Demuxer> opened;
    auto check = [&](std::unique_ptr<source::ByteSource> s) -> Result<void> {
        s->set_stall_timeout(job.reconnect.stall_after);
        ORVANE_TRY_ASSIGN(opened, decoder::Demuxer::open(std::move(s), stop));
        ORVANE_TRY(decoder::PacketDecoder::open(opened->codec_parameters()));
        return {};
    };
    ORVANE_TRY(source::open_url(job.url, stop, check));
    return opened;
}

// The length of one frame in the track's time base, for a raw stream
// whose packets come without timestamps or lengths (ADTS read as it
// arrives): the container's frame size, else the codec's usual one.
int64_t frame_duration(const decoder::Demuxer& d) {
    const AVCodecParameters& par = d.codec_parameters();
    int64_t samples = par.frame_size;
    if (samples <= 0) {
        switch (par.codec_id) {
            case AV_CODEC_ID_AAC: samples = 1024; break;
            case AV_CODEC_ID_MP3: samples = par.sample_rate < 32000 ? 576 : 1152; break;
            case AV_CODEC_ID_MP2: samples = 1152; break;
            case AV_CODEC_ID_AC3: samples = 1536; break;
            default: return 0;
        }
    }
    const AVRational tb = d.time_base();
    if (par.sample_rate <= 0 || tb.num <= 0) return 0;
    return samples * tb.den / (int64_t{par.sample_rate} * tb.num);
}

// The samples a packet says to drop (a file's encoder delay and padding).
void skip_samples(const AVPacket& packet, timeshift::StoredPacket& out) {
    size_t size = 0;
    const uint8_t* d =
        ffmpeg::api().av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    out.skip_start = out.skip_end = 0;
    if (d == nullptr || size < 8) return;
    out.skip_start = AV_RL32(d);
    out.skip_end = AV_RL32(d + 4);
}

// A title the source has announced, waiting for the packet it begins at.
struct PendingTitle {
    std::string title;
    uint64_t since = 0;
    bool from_here = false;  // see TitleCell
};

// The receiving of one slot across its connections.
class Receiver {
public:
    Receiver(const DecodeJob& job, std::atomic<Life>& life, PacketStore& store,
             const std::stop_token& stop)
        : job_(job), life_(life), store_(store), stop_(stop) {}

    // Stores one connection's packets until it ends; why it ended.
    EndReason receive(decoder::Demuxer& d, bool resumed);
    // Whether any connection gave a packet.
    bool received() const { return received_; }
    // Whether the last receive() gave a packet.
    bool got_packets() const { return got_packets_; }

private:
    Result<void> add_part(const decoder::Demuxer& d, bool resumed);
    // The title to mark at a packet that began at source byte `pos`.
    std::optional<PendingTitle> title_for(const decoder::Demuxer& d, uint64_t pos);
    EndReason refine(const decoder::Demuxer& d) const;
    // Stores the packets held back from the connection before.
    void store_held();

    const DecodeJob& job_;
    std::atomic<Life>& life_;
    PacketStore& store_;
    const std::stop_token& stop_;
    std::optional<std::string> seen_;  // the cell's title as last read
    std::optional<PendingTitle> pending_;
    bool first_title_ = true;  // of this connection: the song was joined
    bool received_ = false;
    bool got_packets_ = false;
    // What the demuxer gave only once its connection had stalled (the last
    // part of a read it was still filling, some 60 ms): stored just before
    // the next connection's packets, it is heard with them instead of alone
    // in the middle of the silence.
    struct Held {
        timeshift::StoredPacket packet;
        std::optional<std::string> title;
        bool joined = false;
    };
    std::vector<Held> held_;
};

void Receiver::store_held() {
    bool due = false;
    for (Held& h : held_) due = store_.append(h.packet, std::move(h.title), h.joined) || due;
    if (due) write_kept_songs(store_, false);
    held_.clear();
}

Result<void> Receiver::add_part(const decoder::Demuxer& d, bool resumed) {
    ORVANE_TRY_ASSIGN(auto params,
                      timeshift::CodecParams::copy_of(d.codec_parameters(), d.time_base()));
    store_.add_part(std::move(params), resumed);
    return {};
}

std::optional<PendingTitle> Receiver::title_for(const decoder::Demuxer& d, uint64_t pos) {
    {
        const auto& cell = d.title();
        std::unique_lock lock(cell->mu, std::try_to_lock);
        if (lock.owns_lock() && cell->title && cell->title != seen_) {
            seen_ = cell->title;
            pending_ = PendingTitle{*cell->title, cell->since, cell->from_here};
        }
    }
    if (!pending_ || pos < pending_->since) return std::nullopt;
    PendingTitle title = std::move(*pending_);
    pending_.reset();
    if (title.title == store_.last_title()) return std::nullopt;
    return title;
}

EndReason Receiver::receive(decoder::Demuxer& d, bool resumed) {
    got_packets_ = false;
    first_title_ = true;
    seen_.reset();
    pending_.reset();
    // The connection's part begins with its first packet, the packets held
    // back from the one before going in under theirs just before it.
    bool part_added = false;
    auto begin_part = [&](bool continues) -> Result<void> {
        store_held();
        part_added = true;
        return add_part(d, continues);
    };
    std::unique_ptr<AVPacket, decoder::PacketFreer> packet(ffmpeg::api().av_packet_alloc());
    if (!packet) return end::DecodeFailed{"out of memory"};
    timeshift::StoredPacket stored;
    while (!stop_.stop_requested()) {
        switch (d.next(*packet)) {
            case decoder::Demuxer::Step::Ended: return refine(d);
            case decoder::Demuxer::Step::Skipped: continue;
            case decoder::Demuxer::Step::NewPart:
                if (auto r = begin_part(part_added ? false : resumed); !r)
                    return end::DecodeFailed{r.error().message};
                continue;
            case decoder::Demuxer::Step::Packet: break;
        }
        if (!part_added) {
            if (auto r = begin_part(resumed); !r) return end::DecodeFailed{r.error().message};
        }
        if (!received_) {
            Life connecting = Life::Connecting;
            life_.compare_exchange_strong(connecting, Life::Playing);
        }
        const bool first_packet = !got_packets_;
        received_ = got_packets_ = true;
        auto title = title_for(d, d.source_position());
        // The connection's first title names the song it joined when the
        // station tells what is on (ICY) or when it came with the first
        // packet; one placed further on (a segment's, a timed tag's) begins
        // its song there.
        const bool joined = title && first_title_ && (first_packet || !title->from_here);
        if (title) first_title_ = false;
        stored.pts = packet->pts;
        stored.dts = packet->dts;
        stored.duration = packet->duration > 0 ? packet->duration : frame_duration(d);
        stored.flags = packet->flags;
        skip_samples(*packet, stored);
        stored.data.assign(packet->data, packet->data + packet->size);
        auto title_text = title ? std::optional(std::move(title->title)) : std::nullopt;
        if (d.source_stalled()) {
            held_.push_back({stored, std::move(title_text), joined});
            continue;
        }
        if (store_.append(stored, std::move(title_text), joined)) write_kept_songs(store_, false);
        if (!store_.pace(stop_)) break;
    }
    return end::Stopped{};
}

EndReason Receiver::refine(const decoder::Demuxer& d) const {
    EndReason why = d.end_reason();
    // The transport gives up after the stall limit with a read error of its
    // own; only it can tell a stall from another failure.
    if (std::holds_alternative<end::ReadError>(why) && d.source_stalled())
        return end::Stall{static_cast<unsigned>(job_.reconnect.stall_after.count())};
    return why;
}

enum class Retry { Played, Stopped, GaveUp };

// Marks the slot as between connections; false when the controller has
// replaced the stream (it ends quietly then). From here on a replacement
// stops the slot at once (see DecodeThread::supersede).
bool begin_reconnecting(std::atomic<Life>& life) {
    Life playing = Life::Playing;
    return life.compare_exchange_strong(playing, Life::Reconnecting) ||
           playing == Life::Reconnecting;
}

// Connects again after a drop until a connection gives packets (Played,
// with `why` saying how it ended in turn), the time limit passes (GaveUp,
// with `reason` the last failure) or the slot is stopped or replaced.
Retry reconnect(const DecodeJob& job, std::atomic<Life>& life, PacketStore& store, Receiver& r,
                const std::stop_token& stop, std::string& reason, EndReason& why) {
    if (!begin_reconnecting(life)) return Retry::Stopped;
    const auto dropped = Clock::now();
    for (unsigned attempt = 1;; ++attempt) {
        auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dropped);
        auto wait = audio::next_attempt(attempt, since, job.reconnect);
        if (!wait) return Retry::GaveUp;
        store.report(status::Reconnecting{attempt, reason});
        log_line(job, "reconnecting, attempt " + std::to_string(attempt) + ": " + reason);
        if (!sleep_for(stop, *wait)) return Retry::Stopped;
        auto d = connect(job, stop);
        if (stop.stop_requested()) return Retry::Stopped;
        if (!d) {
            reason = d.error().message;
            continue;
        }
        Life reconnecting = Life::Reconnecting;
        if (!life.compare_exchange_strong(reconnecting, Life::Playing)) return Retry::Stopped;
        why = r.receive(**d, true);
        d->reset();
        if (std::holds_alternative<end::Stopped>(why)) return Retry::Stopped;
        if (r.got_packets()) return Retry::Played;
        if (!begin_reconnecting(life)) return Retry::Stopped;
        reason = to_text(why);
    }
}

StreamEnd failed(std::string why) { return {StreamEnd::Kind::Failed, std::move(why)}; }

StreamEnd receive_all(const DecodeJob& job, std::atomic<Life>& life, PacketStore& store,
                      const std::stop_token& stop) {
    auto first = connect(job, stop);
    if (!first) return stop.stop_requested() ? StreamEnd{} : failed(first.error().message);
    Receiver r(job, life, store, stop);
    EndReason why = r.receive(**first, false);
    const bool finite = (*first)->finite_source();
    first->reset();
    if (std::holds_alternative<end::Stopped>(why)) return {};
    // A stream that never gave audio failed to start: no reconnecting. Nor
    // does a recording with an end: connecting again would replay it.
    if (!r.received()) return failed(to_text(why));
    if (finite) {
        if (std::holds_alternative<end::ServerClosed>(why)) return {StreamEnd::Kind::Finished, ""};
        return failed(to_text(why));
    }
    for (;;) {
        std::string reason = to_text(why);
        log_line(job, "stream error: " + reason);
        switch (reconnect(job, life, store, r, stop, reason, why)) {
            case Retry::Played: continue;
            case Retry::Stopped: return {};
            case Retry::GaveUp:
                log_line(job, "gave up reconnecting: " + reason);
                return failed(reason);
        }
    }
}

// The first part's codec of a song, and its file once the first packet
// comes.
class SongWriter {
public:
    SongWriter(PacketStore& store, const timeshift::KeepJob& job) : store_(store), job_(job) {}

    void write() {
        store_.read_range(job_.from_us, job_.to_us,
                          [&](const auto& p, const auto& part) { return add(p, part); });
        if (!file_) return fail(error_ ? *error_ : "nothing of it is in the buffer");
        if (error_) return fail(*error_);
        if (job_.partial || cut_) file_->set_partial();
        auto done = file_->finish();
        if (!done) return fail(done.error().message);
        store_.notify(
            {EngineNotice::Kind::Kept, text::sanitize("kept " + done->filename().string())});
        logger::log(text::sanitize("kept song " + done->string()));
    }

private:
    bool add(const timeshift::StoredPacket& p, const timeshift::StreamPart& part) {
        if (!file_) {
            timeshift::SongInfo info{
                job_.title, job_.station, store_.url(),
                std::chrono::system_clock::time_point(std::chrono::milliseconds(job_.clock_ms)),
                job_.partial};
            auto made = timeshift::SongFile::create(store_.recordings(), part.params, info);
            if (!made) {
                error_ = made.error().message;
                return false;
            }
            file_.emplace(std::move(*made));
            codec_ = part.params->get().codec_id;
        }
        // Another codec cannot go on in the same file: the song ends there.
        if (part.params->get().codec_id != codec_) {
            cut_ = true;
            return false;
        }
        auto put = file_->write({p.data, p.pts, p.dts, p.duration, p.flags});
        if (!put) error_ = put.error().message;
        return put.ok();
    }

    void fail(const std::string& why) {
        const std::string title = job_.title.value_or("the song");
        store_.notify(
            {EngineNotice::Kind::KeepFailed, text::sanitize("cannot keep " + title + ": " + why)});
        logger::log(text::sanitize("cannot keep " + title + ": " + why));
    }

    PacketStore& store_;
    const timeshift::KeepJob& job_;
    std::optional<timeshift::SongFile> file_;
    AVCodecID codec_ = AV_CODEC_ID_NONE;
    std::optional<std::string> error_;
    bool cut_ = false;
};

}  // namespace

void write_kept_songs(PacketStore& store, bool ending) {
    for (const timeshift::KeepJob& job : store.due_keeps(ending)) SongWriter(store, job).write();
}

void run_receive(const DecodeJob& job, std::atomic<Life>& life, PacketStore& store,
                 const std::stop_token& stop) {
    StreamEnd end = receive_all(job, life, store, stop);
    // A song still playing is kept as far as it goes.
    write_kept_songs(store, true);
    store.finish(std::move(end));
}

}  // namespace orvane::audio::slot
