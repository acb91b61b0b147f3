#include "app/audio/decode/decode_slot.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <span>

#include "app/audio/decode/decoder.hpp"
#include "app/audio/source/icy_source.hpp"
#include "app/audio/source/open.hpp"
#include "app/log/logger.hpp"
#include "core/audio/fade.hpp"
#include "core/audio/resample.hpp"
#include "core/stream/end_reason.hpp"
#include "core/text/text.hpp"

namespace orvane::audio::slot {
namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

// How long a decoder waits for room in its full ring, however much it has
// to write: the ring holds two seconds ahead of the device, so waiting 40 ms
// costs nothing, and the network data that arrives meanwhile is read in one
// go after it. Waiting only as long as the rest of a packet needs woke the
// thread once per packet (38 times a second for MP3) on top of its network
// reads. A stop request ends the wait at once.
constexpr auto kFullRingWait = 40ms;
// How often a decoder that waits for its ring to play out looks at it.
constexpr auto kDrainCheck = 50ms;
// The rise from silence when a dropped stream resumes.
constexpr uint32_t kResumeFadeMs = 20;
// Why the slot is idle after a recording (a complete HLS playlist) played
// to its end.
constexpr std::string_view kStreamEnded = "stream ended";

// One decode thread's run: its job, its life, and its stop request, which
// the network, the decoder and every wait of the thread answer at once.
struct Ctx {
    Ctx(const DecodeJob& j, std::atomic<Life>& l, const std::stop_token& s)
        : job(j), life(l), stop(s) {}
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;

    bool stopped() const { return stop.stop_requested(); }

    const DecodeJob& job;
    std::atomic<Life>& life;
    std::stop_token stop;
};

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

// Writes every sample into the slot ring, waiting while it is full, and
// offers the same samples to the spectrum ring. False when told to stop.
bool write_samples(const Ctx& ctx, std::span<const float> samples) {
    const DecodeJob& job = ctx.job;
    size_t offset = 0;
    while (offset < samples.size()) {
        if (ctx.stopped()) return false;
        auto rest = samples.subspan(offset);
        size_t taken = job.producer->write(rest);
        if (taken > 0) {
            job.spectrum->with([&](ring::Producer& p) { p.write(rest.first(taken)); });
            offset += taken;
        }
        if (taken < rest.size() && !sleep_for(ctx.stop, kFullRingWait)) return false;
    }
    return true;
}

// One log line about the slot's station; the URL is outside text.
void log_line(const DecodeJob& job, const std::string& what) {
    logger::log(text::sanitize(what + " (" + job.url + ")"));
}

// Opens the stream and its decoder: one connection. A playlist's entry
// counts only once its decoder opens.
Result<std::unique_ptr<decoder::Decoder>> connect(Ctx& ctx) {
    std::unique_ptr<decoder::Decoder> opened;
    auto check = [&](std::unique_ptr<source::ByteSource> s) -> Result<void> {
        s->set_stall_timeout(ctx.job.reconnect.stall_after);
        ORVANE_TRY_ASSIGN(opened, decoder::Decoder::open(std::move(s), ctx.stop));
        return {};
    };
    ORVANE_TRY(source::open_url(ctx.job.url, ctx.stop, check));
    return opened;
}

// The decoding of one slot across its connections: what must carry over
// from a dropped connection to the next (the ready signal, the last title,
// the fade-in on resuming).
class Playback {
public:
    explicit Playback(Ctx& ctx)
        : ctx_(ctx),
          job_(ctx.job),
          level_(job_.station, job_.leveling, job_.learned_lufs, job_.device_rate,
                 job_.device_channels, job_.on_loudness) {}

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

    Ctx& ctx_;
    const DecodeJob& job_;
    TitleWatch titles_;
    SlotLeveling level_;  // before the fade-in, so a resumed stream rises leveled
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
    while (!ctx_.stopped()) {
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
        level_.process(out);
        fade_.apply(out, job_.device_channels);
        if (!write_samples(ctx_, out)) break;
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
        Life connecting = Life::Connecting;
        ctx_.life.compare_exchange_strong(connecting, Life::Playing);
        job_.events.send(control::event::Ready{job_.id});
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

// Marks the thread as between connections; false when the controller has
// replaced the stream (it ends quietly then). From here on a replacement
// stops the thread at once (see DecodeThread::supersede).
bool begin_reconnecting(std::atomic<Life>& life) {
    Life playing = Life::Playing;
    return life.compare_exchange_strong(playing, Life::Reconnecting) ||
           playing == Life::Reconnecting;
}

// Connects again after a drop until a connection gives audio (Played, with
// `why` saying how it ended in turn), the time limit passes (GaveUp, with
// `reason` the last failure) or the slot is stopped or replaced.
Retry reconnect(Ctx& ctx, Playback& playback, std::string& reason, EndReason& why) {
    const DecodeJob& job = ctx.job;
    if (!begin_reconnecting(ctx.life)) return Retry::Stopped;
    const auto dropped = Clock::now();
    for (unsigned attempt = 1;; ++attempt) {
        auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dropped);
        auto wait = audio::next_attempt(attempt, since, job.reconnect);
        if (!wait) return Retry::GaveUp;
        job.status.send(status::Reconnecting{attempt, reason});
        log_line(job, "reconnecting, attempt " + std::to_string(attempt) + ": " + reason);
        if (!sleep_for(ctx.stop, *wait)) return Retry::Stopped;
        auto d = connect(ctx);
        if (ctx.stopped()) return Retry::Stopped;
        if (!d) {
            reason = d.error().message;
            continue;
        }
        Life reconnecting = Life::Reconnecting;
        if (!ctx.life.compare_exchange_strong(reconnecting, Life::Playing)) return Retry::Stopped;
        why = playback.play(**d);
        d->reset();
        if (std::holds_alternative<end::Stopped>(why)) return Retry::Stopped;
        if (playback.played()) return Retry::Played;
        if (!begin_reconnecting(ctx.life)) return Retry::Stopped;
        reason = to_text(why);
    }
}

// Waits until the device has played what the ring holds, so the end of a
// recording is heard before it is reported; gives up when the device stops
// taking samples for a second (it is paused or gone) or when told to stop.
void wait_for_ring_to_drain(const Ctx& ctx) {
    const ring::Producer& ring = *ctx.job.producer;
    size_t last = ring.free_space();
    auto last_change = Clock::now();
    while (last < ring.capacity() && Clock::now() - last_change < 1s) {
        if (!sleep_for(ctx.stop, kDrainCheck)) return;
        if (size_t now = ring.free_space(); now != last) {
            last = now;
            last_change = Clock::now();
        }
    }
}

// The decoding, with an exception that escapes it (a failed allocation)
// turned into the slot's error.
Result<void> guarded_decode(const DecodeJob& job, std::atomic<Life>& life,
                            const std::stop_token& stop) {
    try {
        return decode_slot(job, life, stop);
    } catch (const std::exception& e) {
        return Error(std::string("decoder failed: ") + e.what());
    } catch (...) {
        return Error("decoder failed");
    }
}

// The thread's body: the decoding, its one report of a failure, and the
// word to the controller that it has returned.
void run_decode(const DecodeJob& job, std::atomic<Life>& life, const std::stop_token& stop) {
    auto result = guarded_decode(job, life, stop);
    if (!result && !stop.stop_requested() && life.load() != Life::Retiring) {
        if (job.status.send(status::Error{result.error().message}))
            log_line(job, "stream error: " + result.error().message);
    }
    life.store(Life::Ended);
    job.events.send(control::event::Ended{job.id});
}

}  // namespace

Result<DecodeThread> DecodeThread::start(DecodeJob job) {
    DecodeThread t;
    t.id_ = job.id;
    t.life_ = std::make_shared<std::atomic<Life>>(Life::Connecting);
    ORVANE_TRY_ASSIGN(t.thread_, Thread::start("ov-decode", [job = std::move(job),
                                                             life = t.life_](std::stop_token stop) {
                          run_decode(job, *life, stop);
                      }));
    return t;
}

void DecodeThread::stop() {
    thread_.request_stop();
    // The body reports its own failures; what else ends it is logged.
    if (auto ended = thread_.join(); !ended) logger::log("decoder: " + ended.error().message);
}

void DecodeThread::supersede(bool replaced) {
    if (!life_) return;
    Life from = replaced ? Life::Playing : Life::Retiring;
    if (life_->compare_exchange_strong(from, replaced ? Life::Retiring : Life::Playing)) return;
    // Between connections there is nothing to play on: a replacement stops
    // the thread at once (it has marked itself before looking, see
    // begin_reconnecting).
    if (replaced && from == Life::Reconnecting) thread_.request_stop();
}

Result<void> decode_slot(const DecodeJob& job, std::atomic<Life>& life,
                         const std::stop_token& stop) {
    Ctx ctx(job, life, stop);
    auto first = connect(ctx);
    if (!first) return first.error();
    Playback playback(ctx);
    EndReason why = playback.play(**first);
    const bool finite = (*first)->finite_source();
    first->reset();
    if (std::holds_alternative<end::Stopped>(why)) return {};
    // A stream that never gave audio failed to start: no reconnecting. Nor
    // does a recording with an end: connecting again would replay it.
    if (!playback.started()) return Error(to_text(why));
    if (finite) {
        wait_for_ring_to_drain(ctx);
        // Played to its end: nothing failed.
        if (std::holds_alternative<end::ServerClosed>(why)) {
            if (!ctx.stopped() && life.load() != Life::Retiring) {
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
        switch (reconnect(ctx, playback, reason, why)) {
            case Retry::Played: continue;
            case Retry::Stopped: return {};
            case Retry::GaveUp:
                log_line(job, "gave up reconnecting: " + reason);
                return Error(reason);
        }
    }
}

}  // namespace orvane::audio::slot
