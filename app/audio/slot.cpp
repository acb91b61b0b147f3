#include "app/audio/slot.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <system_error>

#include "app/audio/decoder.hpp"
#include "app/audio/source/open.hpp"
#include "app/audio/stream.hpp"
#include "app/audio/thread_setup.hpp"
#include "app/log/logger.hpp"
#include "core/audio/end_reason.hpp"
#include "core/audio/fade.hpp"
#include "core/audio/resample.hpp"
#include "core/text/text.hpp"
#include "core/util/fatal.hpp"

namespace orvane::audio::slot {
namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

// A full ring holds two seconds ahead of the device: waiting 40 ms for
// room costs nothing, and the network data that arrives meanwhile is read
// in one go after it. Waiting only as long as the rest of a packet needs
// woke the thread once per packet (38 times a second for MP3) on top of
// its network reads.
constexpr std::chrono::microseconds kFullRingBackoff = 40ms;
constexpr std::chrono::microseconds kLongestBackoff = 40ms;
// How often a wait between connections looks at the stop flag.
constexpr std::chrono::milliseconds kStopCheck = 50ms;
// The rise from silence when a dropped stream resumes.
constexpr uint32_t kResumeFadeMs = 20;
// Why the slot is idle after a recording (a complete HLS playlist) played
// to its end.
constexpr std::string_view kStreamEnded = "stream ended";

// Reports a title once per change: compares the cell with the last title
// sent. The cell's lock is only tried, never waited for.
class TitleWatch {
public:
    // Follows `cell` from now on (a new connection's), keeping the last
    // title sent.
    void watch(stream::SharedTitle cell) { cell_ = std::move(cell); }
    const std::optional<std::string>& last() const { return last_; }

    std::optional<std::optional<std::string>> changed() {
        if (!cell_) return std::nullopt;
        std::unique_lock lock(cell_->mu, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        std::optional<std::string> now = cell_->title;
        lock.unlock();
        // A new connection has no title until its first metadata: the last
        // one stays.
        if (!now || now == last_) return std::nullopt;
        last_ = now;
        return now;
    }

private:
    stream::SharedTitle cell_;
    std::optional<std::string> last_;
};

// How long to wait for a full ring to take `missing` more samples: the
// time the device needs to play that many, at least kFullRingBackoff and
// at most kLongestBackoff (so a stop is still seen promptly).
std::chrono::microseconds backoff(const DecodeJob& job, size_t missing) {
    const double per_second = double(job.device_rate) * job.device_channels;
    auto needed =
        std::chrono::microseconds(static_cast<int64_t>(1e6 * double(missing) / per_second));
    return std::clamp<std::chrono::microseconds>(needed, kFullRingBackoff, kLongestBackoff);
}

// Writes every sample into the slot ring, waiting while it is full, and
// offers the same samples to the spectrum ring. False when told to stop.
bool write_samples(const DecodeJob& job, std::span<const float> samples) {
    size_t offset = 0;
    while (offset < samples.size()) {
        if (job.stop->load()) return false;
        auto rest = samples.subspan(offset);
        size_t taken = job.producer->with([&](ring::Producer& p) { return p.write(rest); });
        if (taken > 0) {
            job.spectrum->with([&](ring::Producer& p) { p.write(rest.first(taken)); });
            offset += taken;
        }
        if (taken < rest.size()) std::this_thread::sleep_for(backoff(job, rest.size() - taken));
    }
    return true;
}

// One log line about the slot's station; the URL is outside text.
void log_line(const DecodeJob& job, const std::string& what) {
    logger::log(text::sanitize(what + " (" + job.url + ")"));
}

// Opens the stream and its decoder: one connection. A playlist's entry
// counts only once its decoder opens.
Result<std::unique_ptr<decoder::Decoder>> connect(const DecodeJob& job) {
    std::unique_ptr<decoder::Decoder> opened;
    auto check = [&](std::unique_ptr<source::ByteSource> s) -> Result<void> {
        s->set_stall_timeout(job.reconnect.stall_after);
        auto d = decoder::Decoder::open(std::move(s), *job.stop);
        if (!d) return d.error();
        opened = std::move(*d);
        return {};
    };
    if (auto played = source::open_url(job.url, job.stop.get(), check); !played)
        return played.error();
    return opened;
}

// Sleeps `wait` in steps short enough to see a stop; false when stopped.
bool sleep_unless_stopped(const DecodeJob& job, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
        if (job.stop->load()) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(kStopCheck, until - Clock::now()));
    }
    return !job.stop->load();
}

// The decoding of one slot across its connections: what must carry over
// from a dropped connection to the next (the ready signal, the last title,
// the fade-in on resuming).
class Playback {
public:
    explicit Playback(const DecodeJob& job) : job_(job) {}

    // Plays one connection until it ends; why it ended.
    EndReason play(decoder::Decoder& d);
    // Whether any connection has given audio (the ready signal went out).
    bool started() const { return started_; }
    // Whether the last play() gave audio.
    bool played() const { return played_; }

private:
    // The first audio of a connection: announce it, and fade it in when
    // it resumes a dropped stream.
    void begin(const decoder::DecodedAudio& audio);
    // The decoder's end reason, with a read error the transport gave up
    // on for want of data named a stall.
    EndReason refine(const decoder::Decoder& d) const;

    const DecodeJob& job_;
    TitleWatch titles_;
    FadeIn fade_;
    uint32_t rate_ = 0;  // of the decoded audio, as last reported
    uint16_t channels_ = 0;
    bool started_ = false;
    bool played_ = false;
};

EndReason Playback::play(decoder::Decoder& d) {
    titles_.watch(d.title());
    played_ = false;
    std::optional<Resampler> resampler;
    decoder::DecodedAudio audio;
    while (!job_.stop->load()) {
        auto step = d.next(audio);
        if (step == decoder::Decoder::Step::Ended) return refine(d);
        if (step == decoder::Decoder::Step::Skipped) continue;
        if (!played_) begin(audio);
        if (auto title = titles_.changed())
            job_.status.send(status::Playing{rate_, channels_, std::move(*title)});
        if (!resampler || audio.sample_rate != resampler->in_rate() ||
            audio.channels != resampler->in_channels())
            resampler.emplace(audio.sample_rate, audio.channels, job_.device_rate,
                              job_.device_channels);
        auto out = resampler->process(audio.samples);
        fade_.apply(out, job_.device_channels);
        if (!write_samples(job_, out)) break;
    }
    return end::Stopped{};
}

void Playback::begin(const decoder::DecodedAudio& audio) {
    played_ = true;
    // The format of the first decoded frame, not the container's guess.
    rate_ = audio.sample_rate;
    channels_ = audio.channels;
    if (started_) {
        fade_.start(job_.device_rate * kResumeFadeMs / 1000);
    } else {
        started_ = true;
        job_.ready.send(Ready{});
    }
    job_.status.send(status::Playing{rate_, channels_, titles_.last()});
}

EndReason Playback::refine(const decoder::Decoder& d) const {
    EndReason why = d.end_reason();
    // The transport gives up after the stall limit with a read error of
    // its own. Only it can tell: it times the stall from the last byte it
    // received, while the decoder's last read came later by whatever sat
    // in the transport's buffers.
    if (std::holds_alternative<end::ReadError>(why) && d.source_stalled())
        return end::Stall{static_cast<unsigned>(job_.reconnect.stall_after.count())};
    return why;
}

enum class Retry { Played, Stopped, GaveUp };

// Whether the controller has replaced this stream; marks the thread as
// reconnecting first, so that a replacement from now on stops it at once.
bool replaced_while_reconnecting(const DecodeJob& job) {
    job.reconnecting->store(true);
    return job.superseded->load();
}

// Connects again after a drop until a connection gives audio (Played, with
// `why` saying how it ended in turn), the time limit passes (GaveUp, with
// `reason` the last failure) or the slot is stopped or replaced.
Retry reconnect(const DecodeJob& job, Playback& playback, std::string& reason, EndReason& why) {
    if (replaced_while_reconnecting(job)) return Retry::Stopped;
    const auto dropped = Clock::now();
    for (unsigned attempt = 1;; ++attempt) {
        auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dropped);
        auto wait = audio::next_attempt(attempt, since, job.reconnect);
        if (!wait) return Retry::GaveUp;
        job.status.send(status::Reconnecting{attempt, reason});
        log_line(job, "reconnecting, attempt " + std::to_string(attempt) + ": " + reason);
        if (!sleep_unless_stopped(job, *wait)) return Retry::Stopped;
        auto d = connect(job);
        if (job.stop->load()) return Retry::Stopped;
        if (!d) {
            reason = d.error().message;
            continue;
        }
        job.reconnecting->store(false);
        why = playback.play(**d);
        d->reset();
        if (std::holds_alternative<end::Stopped>(why)) return Retry::Stopped;
        if (playback.played()) return Retry::Played;
        if (replaced_while_reconnecting(job)) return Retry::Stopped;
        reason = to_text(why);
    }
}

[[noreturn]] void fatal_thread() { fatal("failed to spawn thread"); }

}  // namespace

SlotIo::SlotIo(ring::Producer p, ring::SharedConsumer c, SharedFloat g)
    : producer(std::make_shared<ring::Locked<ring::Producer>>(std::move(p))),
      consumer(std::move(c)),
      gain(std::move(g)) {}

DecodeHandle::DecodeHandle(Receiver<Ready> ready_rx, SharedFlag stop, SharedFlag finished,
                           SharedFlag superseded, SharedFlag reconnecting, std::thread thread)
    : ready_rx_(std::move(ready_rx)),
      stop_(std::move(stop)),
      finished_(std::move(finished)),
      superseded_(std::move(superseded)),
      reconnecting_(std::move(reconnecting)),
      thread_(std::move(thread)) {}

DecodeHandle::DecodeHandle(DecodeHandle&& o) noexcept
    : ready(o.ready),
      ready_rx_(std::move(o.ready_rx_)),
      stop_(std::move(o.stop_)),
      finished_(std::move(o.finished_)),
      superseded_(std::move(o.superseded_)),
      reconnecting_(std::move(o.reconnecting_)),
      thread_(std::move(o.thread_)) {
    o.thread_.reset();
}

DecodeHandle& DecodeHandle::operator=(DecodeHandle&& o) noexcept {
    if (this == &o) return *this;
    stop();
    ready = o.ready;
    ready_rx_ = std::move(o.ready_rx_);
    stop_ = std::move(o.stop_);
    finished_ = std::move(o.finished_);
    superseded_ = std::move(o.superseded_);
    reconnecting_ = std::move(o.reconnecting_);
    thread_ = std::move(o.thread_);
    o.thread_.reset();
    return *this;
}

DecodeHandle::~DecodeHandle() { stop(); }

void DecodeHandle::stop() {
    if (!thread_ || !thread_->joinable()) return;
    stop_->store(true);
    thread_->join();
    thread_.reset();
}

bool DecodeHandle::poll_ready() { return ready_rx_.try_recv().has_value(); }

void DecodeHandle::supersede(bool replaced) {
    if (!superseded_) return;
    superseded_->store(replaced);
    // The thread marks itself reconnecting before it looks at `superseded`;
    // here the order is the other way round, so one of the two sees the
    // other's mark.
    if (replaced && reconnecting_->load()) stop_->store(true);
}

DecodeHandle spawn_decode(std::string url, ring::SharedProducer producer,
                          ring::SharedProducer spectrum, uint32_t device_rate,
                          uint16_t device_channels, StatusOut status,
                          const ReconnectPolicy& reconnect) {
    auto stop = make_flag(false);
    auto finished = make_flag(false);
    auto superseded = make_flag(false);
    auto reconnecting = make_flag(false);
    auto ready = make_channel<Ready>();
    DecodeJob job{std::move(url),  std::move(producer), std::move(spectrum), device_rate,
                  device_channels, std::move(status),   std::move(ready.tx), stop,
                  reconnect,       superseded,          reconnecting};
    std::thread thread;
    try {
        thread = std::thread([job = std::move(job), finished]() mutable {
            name_this_thread("ov-decode");
            auto result = decode_slot(job);
            if (!result && !job.stop->load() && !job.superseded->load()) {
                if (job.status.send(status::Error{result.error().message}))
                    log_line(job, "stream error: " + result.error().message);
            }
            // Let go of the rings and channels before announcing the end.
            job = DecodeJob{};
            finished->store(true);
        });
    } catch (const std::system_error&) {
        fatal_thread();
    }
    return DecodeHandle(std::move(ready.rx), std::move(stop), std::move(finished),
                        std::move(superseded), std::move(reconnecting), std::move(thread));
}

// Waits until the device has played what the ring holds, so the end of a
// recording is heard before it is reported; gives up when the device stops
// taking samples for a second (it is paused or gone) or when told to stop.
static void wait_for_ring_to_drain(const DecodeJob& job) {
    auto free_now = [&] {
        return job.producer->with([](ring::Producer& p) { return p.free_space(); });
    };
    const size_t capacity = job.producer->with([](ring::Producer& p) { return p.capacity(); });
    size_t last = free_now();
    auto last_change = Clock::now();
    while (!job.stop->load() && last < capacity && Clock::now() - last_change < 1s) {
        std::this_thread::sleep_for(kStopCheck);
        if (size_t now = free_now(); now != last) {
            last = now;
            last_change = Clock::now();
        }
    }
}

Result<void> decode_slot(const DecodeJob& job) {
    auto first = connect(job);
    if (!first) return first.error();
    Playback playback(job);
    EndReason why = playback.play(**first);
    const bool finite = (*first)->finite_source();
    first->reset();
    if (std::holds_alternative<end::Stopped>(why)) return {};
    // A stream that never gave audio failed to start: no reconnecting. Nor
    // does a recording with an end: connecting again would replay it.
    if (!playback.started()) return Error(to_text(why));
    if (finite) {
        wait_for_ring_to_drain(job);
        // Played to its end: nothing failed.
        if (std::holds_alternative<end::ServerClosed>(why)) {
            if (!job.stop->load() && !job.superseded->load()) {
                job.status.send(status::Idle{std::string(kStreamEnded)});
                log_line(job, std::string(kStreamEnded));
            }
            return {};
        }
        return Error(to_text(why));
    }
    for (;;) {
        std::string reason = to_text(why);
        log_line(job, "stream error: " + reason);
        switch (reconnect(job, playback, reason, why)) {
            case Retry::Played: continue;
            case Retry::Stopped: return {};
            case Retry::GaveUp:
                log_line(job, "gave up reconnecting: " + reason);
                return Error(reason);
        }
    }
}

}  // namespace orvane::audio::slot
