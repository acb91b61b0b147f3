#include "app/audio/slot/decode_slot.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <chrono>
#include <exception>
#include <span>

#include "app/audio/decode/demuxer.hpp"
#include "app/audio/decode/packet_decoder.hpp"
#include "app/audio/slot/receive.hpp"
#include "app/log/logger.hpp"
#include "core/audio/fade.hpp"
#include "core/audio/resample.hpp"
#include "core/stream/end_reason.hpp"
#include "core/text/text.hpp"

namespace orvane::audio::slot {
namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;
using timeshift::PacketStore;
using timeshift::StreamEnd;

// How long a decoder waits for room in its full ring, however much it has
// to write: the ring holds two seconds ahead of the device, so waiting 40 ms
// costs nothing. A stop request or a seek ends the wait at once.
constexpr auto kFullRingWait = 40ms;
// How often a decoder that waits for its ring to play out looks at it.
constexpr auto kDrainCheck = 50ms;
// The rise from silence when a dropped stream resumes.
constexpr uint32_t kResumeFadeMs = 20;
// A connection joined in the middle of a stream may decode its first frames
// to silence (an MP3 frame's bits can begin in frames it never got): up to
// this much of it is left out, so what came before the drop runs straight
// into the new connection's sound.
constexpr int64_t kResumeSilenceUs = 250'000;
// Why the slot is idle after a recording (a complete HLS playlist) played
// to its end.
constexpr std::string_view kStreamEnded = "stream ended";

// The decoding of one slot from its buffer: what carries over from packet
// to packet (the codec of the part, the ready signal, the title heard, the
// fade-in on resuming, the seek under way).
class Player {
public:
    Player(const DecodeJob& job, std::atomic<Life>& life, PacketStore& store,
           const std::stop_token& stop)
        : job_(job),
          life_(life),
          store_(store),
          stop_(stop),
          level_(job.station, job.leveling, job.learned_lufs, job.device_rate, job.device_channels,
                 job.on_loudness) {}

    Result<void> run();

private:
    // One packet decoded and written; an error when its part's codec cannot
    // be opened or decoding fails for good.
    Result<void> play(const timeshift::StoredPacket& p);
    Result<void> open_part(uint32_t id);
    void jumped(const timeshift::take::Jumped& j);
    Result<void> finish(const StreamEnd& end);
    // The first audio of the slot or of a resumed part.
    void begin(const decoder::DecodedAudio& audio);
    // Writes every sample into the slot ring, waiting while it is full, and
    // offers them to the spectrum ring. False when told to stop or to seek.
    bool write(std::span<const float> samples);
    void report_heard();
    // Tells the titles announced by `at_us`.
    void tell_titles_until(int64_t at_us);
    void wait_for_ring_to_drain();
    bool stopped() const { return stop_.stop_requested(); }

    const DecodeJob& job_;
    std::atomic<Life>& life_;
    PacketStore& store_;
    const std::stop_token& stop_;
    SlotLeveling level_;  // before the fade-in, so a resumed stream rises leveled
    FadeIn fade_;
    std::unique_ptr<decoder::PacketDecoder> codec_;
    std::unique_ptr<AVPacket, decoder::PacketFreer> packet_{ffmpeg::api().av_packet_alloc()};
    std::optional<Resampler> resampler_;
    decoder::DecodedAudio audio_;
    uint32_t part_ = 0;
    bool resume_fade_ = false;              // the part resumes a dropped stream
    int64_t resume_silence_us_ = 0;         // of its first silent frames, left out
    std::optional<int64_t> drop_until_us_;  // decoded and dropped up to here (a seek's warm-up)
    int64_t written_us_ = 0;                // the end of what went into the ring
    std::optional<std::string> title_;      // as last reported
    uint64_t title_mark_ = 0;               // the mark it came from
    uint32_t rate_ = 0;                     // of the decoded audio, as last reported
    uint16_t channels_ = 0;
    bool started_ = false;
};

Result<void> Player::run() {
    if (!packet_) return Error("decoder init failed: out of memory");
    for (;;) {
        timeshift::Take next = store_.next(stop_);
        if (auto* p = std::get_if<timeshift::take::Packet>(&next)) {
            ORVANE_TRY(play(p->packet));
        } else if (auto* j = std::get_if<timeshift::take::Jumped>(&next)) {
            jumped(*j);
        } else if (auto* e = std::get_if<timeshift::take::End>(&next)) {
            return finish(e->end);
        } else if (auto* r = std::get_if<timeshift::take::Report>(&next)) {
            job_.status.send(std::move(r->status));
        } else {
            return {};
        }
    }
}

Result<void> Player::open_part(uint32_t id) {
    auto part = store_.part(id);
    if (!part) return Error("decoder failed: lost the stream's codec");
    ORVANE_TRY_ASSIGN(codec_, decoder::PacketDecoder::open(part->params->get()));
    part_ = id;
    // Only a new connection after a drop rises from silence; another part
    // of the same connection follows on.
    resume_fade_ = part->resumed && started_;
    resume_silence_us_ = 0;
    return {};
}

Result<void> Player::play(const timeshift::StoredPacket& p) {
    if (p.part != part_ || !codec_) ORVANE_TRY(open_part(p.part));
    AVPacket& pkt = *packet_;
    pkt.data = const_cast<uint8_t*>(p.data.data());
    pkt.size = static_cast<int>(p.data.size());
    pkt.pts = p.pts;
    pkt.dts = p.dts;
    pkt.duration = p.duration;
    pkt.flags = p.flags;
    if (p.skip_start > 0 || p.skip_end > 0) {
        if (uint8_t* d =
                ffmpeg::api().av_packet_new_side_data(&pkt, AV_PKT_DATA_SKIP_SAMPLES, 10)) {
            AV_WL32(d, p.skip_start);
            AV_WL32(d + 4, p.skip_end);
            d[8] = d[9] = 0;
        }
    }
    auto step = codec_->decode(pkt, audio_);
    ffmpeg::api().av_packet_free_side_data(&pkt);
    pkt.data = nullptr;
    pkt.size = 0;
    if (step == decoder::PacketDecoder::Step::Failed)
        return Error(to_text(EndReason(end::DecodeFailed{codec_->failure()})));
    if (step == decoder::PacketDecoder::Step::Skipped) return {};
    if (drop_until_us_) {
        if (p.end_us <= *drop_until_us_) return {};
        drop_until_us_.reset();
    }
    if (resume_fade_ && resume_silence_us_ < kResumeSilenceUs &&
        std::all_of(audio_.samples.begin(), audio_.samples.end(),
                    [](float s) { return s == 0.0f; })) {
        resume_silence_us_ += p.end_us - p.at_us;
        return {};
    }
    // The first audio is announced with the title told so far, then the
    // titles that came with it.
    if (!started_ || resume_fade_) begin(audio_);
    tell_titles_until(p.at_us);
    if (!resampler_ || audio_.sample_rate != resampler_->in_rate() ||
        audio_.channels != resampler_->in_channels())
        resampler_.emplace(audio_.sample_rate, audio_.channels, job_.device_rate,
                           job_.device_channels);
    auto out = resampler_->process(audio_.samples);
    level_.process(out);
    fade_.apply(out, job_.device_channels);
    written_us_ = p.end_us;
    write(out);
    report_heard();
    return {};
}

void Player::begin(const decoder::DecodedAudio& audio) {
    // The format of the first decoded frame, not the container's guess.
    rate_ = audio.sample_rate;
    channels_ = audio.channels;
    if (started_) {
        resume_fade_ = false;
        fade_.start(job_.device_rate * kResumeFadeMs / 1000);
    } else {
        started_ = true;
        job_.events.send(control::event::Ready{job_.id});
    }
    job_.status.send(status::Playing{rate_, channels_, title_});
}

void Player::jumped(const timeshift::take::Jumped& j) {
    if (codec_) codec_->flush();
    drop_until_us_ = j.target_us;
    written_us_ = j.target_us;
    // The song at the new place is told again, even if it was told before.
    title_mark_ = store_.mark_before(j.target_us);
    title_.reset();
    // The new place rises from silence, whenever the mixer lets it be heard.
    fade_.start(job_.device_rate * kResumeFadeMs / 1000);
    // What the ring holds now is from before the seek: the mixer drops it
    // once the slot has faded out.
    if (j.seek) job_.events.send(control::event::Sought{job_.id, job_.producer->position()});
}

bool Player::write(std::span<const float> samples) {
    size_t offset = 0;
    while (offset < samples.size()) {
        if (stopped() || store_.seek_pending()) return false;
        auto rest = samples.subspan(offset);
        size_t taken = job_.producer->write(rest);
        if (taken > 0) {
            job_.spectrum->with([&](ring::Producer& p) { p.write(rest.first(taken)); });
            offset += taken;
        }
        if (taken < rest.size()) {
            report_heard();
            store_.wait_for_change(stop_, kFullRingWait);
        }
    }
    return true;
}

void Player::report_heard() {
    const ring::Producer& ring = *job_.producer;
    const size_t held = ring.capacity() - ring.free_space();
    const int64_t frames = static_cast<int64_t>(held / std::max<uint16_t>(job_.device_channels, 1));
    const int64_t heard =
        written_us_ - frames * 1'000'000 / std::max<uint32_t>(job_.device_rate, 1);
    store_.set_heard(heard);
}

void Player::tell_titles_until(int64_t at_us) {
    // Each title since the last one told, in order, once.
    while (auto next = store_.title_after(title_mark_, at_us)) {
        title_mark_ = next->first;
        if (next->second == title_) continue;
        title_ = std::move(next->second);
        job_.status.send(status::Playing{rate_, channels_, title_});
    }
}

// Waits until the device has played what the ring holds, so the end of a
// recording is heard before it is reported; gives up when the device stops
// taking samples for a second (it is paused or gone) or when told to stop.
void Player::wait_for_ring_to_drain() {
    const ring::Producer& ring = *job_.producer;
    size_t last = ring.free_space();
    auto last_change = Clock::now();
    while (last < ring.capacity() && Clock::now() - last_change < 1s) {
        if (!sleep_for(stop_, kDrainCheck)) return;
        if (size_t now = ring.free_space(); now != last) {
            last = now;
            last_change = Clock::now();
        }
    }
}

Result<void> Player::finish(const StreamEnd& end) {
    if (end.kind != StreamEnd::Kind::Stopped && started_) wait_for_ring_to_drain();
    switch (end.kind) {
        case StreamEnd::Kind::Stopped: return {};
        case StreamEnd::Kind::Finished:
            // Played to its end: nothing failed.
            if (!stopped() && life_.load() != Life::Retiring) {
                job_.status.send(status::Idle{std::string(kStreamEnded)});
                log_line(job_, std::string(kStreamEnded));
            }
            return {};
        case StreamEnd::Kind::Failed: return Error(end.reason);
    }
    return {};
}

// The decoding, with an exception that escapes it (a failed allocation)
// turned into the slot's error.
Result<void> guarded_decode(const DecodeJob& job, std::atomic<Life>& life, PacketStore& store,
                            const std::stop_token& stop) {
    try {
        return decode_slot(job, life, store, stop);
    } catch (const std::exception& e) {
        return Error(std::string("decoder failed: ") + e.what());
    } catch (...) {
        return Error("decoder failed");
    }
}

// The thread's body: the decoding, its one report of a failure, and the
// word to the controller that it has returned.
void run_decode(const DecodeJob& job, std::atomic<Life>& life, PacketStore& store,
                const std::stop_token& stop) {
    auto result = guarded_decode(job, life, store, stop);
    if (!result && !stop.stop_requested() && life.load() != Life::Retiring) {
        if (job.status.send(status::Error{result.error().message}))
            log_line(job, "stream error: " + result.error().message);
    }
    life.store(Life::Ended);
    job.events.send(control::event::Ended{job.id});
}

}  // namespace

void log_line(const DecodeJob& job, const std::string& what) {
    logger::log(text::sanitize(what + " (" + job.url + ")"));
}

Result<DecodeThread> DecodeThread::start(DecodeJob job) {
    DecodeThread t;
    t.id_ = job.id;
    t.life_ = std::make_shared<std::atomic<Life>>(Life::Connecting);
    t.store_ = std::make_shared<PacketStore>(job.store, job.notices);
    ORVANE_TRY_ASSIGN(t.thread_,
                      Thread::start("ov-decode", [job = std::move(job), life = t.life_,
                                                  store = t.store_](std::stop_token stop) {
                          run_decode(job, *life, *store, stop);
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

Result<void> decode_slot(const DecodeJob& job, std::atomic<Life>& life, PacketStore& store,
                         const std::stop_token& stop) {
    // The receiving thread runs while this one decodes, and is joined
    // before it returns.
    ORVANE_TRY_ASSIGN(Thread receiver,
                      Thread::start("ov-receive", [&job, &life, &store](std::stop_token s) {
                          run_receive(job, life, store, s);
                      }));
    Player player(job, life, store, stop);
    auto result = player.run();
    receiver.request_stop();
    if (auto ended = receiver.join(); !ended) logger::log("receiver: " + ended.error().message);
    return result;
}

}  // namespace orvane::audio::slot
