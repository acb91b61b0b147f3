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
#include "core/audio/resample.hpp"
#include "core/util/fatal.hpp"

namespace orvane::audio::slot {
namespace {

using namespace std::chrono_literals;

// A full ring holds two seconds ahead of the device: waiting 40 ms for
// room costs nothing, and the network data that arrives meanwhile is read
// in one go after it. Waiting only as long as the rest of a packet needs
// woke the thread once per packet (38 times a second for MP3) on top of
// its network reads.
constexpr std::chrono::microseconds kFullRingBackoff = 40ms;
constexpr std::chrono::microseconds kLongestBackoff = 40ms;

// Reports a title once per change: compares the cell with the last title
// sent. The cell's lock is only tried, never waited for.
class TitleWatch {
public:
    explicit TitleWatch(stream::SharedTitle cell) : cell_(std::move(cell)) {}

    std::optional<std::optional<std::string>> changed() {
        std::unique_lock lock(cell_->mu, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        std::optional<std::string> now = cell_->title;
        lock.unlock();
        if (now == last_) return std::nullopt;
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
    auto needed = std::chrono::microseconds(static_cast<int64_t>(1e6 * double(missing) / per_second));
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

[[noreturn]] void fatal_thread() { fatal("failed to spawn thread"); }

}  // namespace

SlotIo::SlotIo(ring::Producer p, ring::SharedConsumer c, SharedFloat g)
    : producer(std::make_shared<ring::Locked<ring::Producer>>(std::move(p))),
      consumer(std::move(c)),
      gain(std::move(g)) {}

DecodeHandle::DecodeHandle(Receiver<Ready> ready_rx, SharedFlag stop, SharedFlag finished,
                           std::thread thread)
    : ready_rx_(std::move(ready_rx)),
      stop_(std::move(stop)),
      finished_(std::move(finished)),
      thread_(std::move(thread)) {}

DecodeHandle::DecodeHandle(DecodeHandle&& o) noexcept
    : ready(o.ready),
      ready_rx_(std::move(o.ready_rx_)),
      stop_(std::move(o.stop_)),
      finished_(std::move(o.finished_)),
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

DecodeHandle spawn_decode(std::string url, ring::SharedProducer producer,
                          ring::SharedProducer spectrum, uint32_t device_rate,
                          uint16_t device_channels, Sender<Status> status) {
    auto stop = make_flag(false);
    auto finished = make_flag(false);
    auto ready = make_channel<Ready>();
    DecodeJob job{std::move(url), std::move(producer), std::move(spectrum), device_rate,
                  device_channels, std::move(status), std::move(ready.tx), stop};
    std::thread thread;
    try {
        thread = std::thread([job = std::move(job), finished]() mutable {
            name_this_thread("ov-decode");
            auto result = decode_slot(job);
            if (!result && !job.stop->load()) job.status.send(status::Error{result.error().message});
            // Let go of the rings and channels before announcing the end.
            job = DecodeJob{};
            finished->store(true);
        });
    } catch (const std::system_error&) {
        fatal_thread();
    }
    return DecodeHandle(std::move(ready.rx), std::move(stop), std::move(finished),
                        std::move(thread));
}

Result<void> decode_slot(const DecodeJob& job) {
    auto opened = source::open_url(job.url, job.stop.get());
    if (!opened) return opened.error();
    auto dec = decoder::Decoder::open(std::move(*opened), *job.stop);
    if (!dec) return dec.error();
    auto& d = **dec;
    const uint32_t src_rate = d.track().sample_rate;
    const uint16_t src_channels = d.track().channels;
    Resampler resampler(src_rate, src_channels, job.device_rate, job.device_channels);
    TitleWatch titles(d.title());
    decoder::DecodedAudio audio;
    bool started = false;
    while (!job.stop->load()) {
        auto step = d.next(audio);
        if (step == decoder::Decoder::Step::Ended) break;
        if (step == decoder::Decoder::Step::Skipped) continue;
        if (!started) {
            started = true;
            job.ready.send(Ready{});
            job.status.send(status::Playing{src_rate, src_channels, std::nullopt});
        }
        if (auto title = titles.changed())
            job.status.send(status::Playing{src_rate, src_channels, std::move(*title)});
        if (audio.sample_rate != resampler.in_rate() || audio.channels != resampler.in_channels())
            resampler = Resampler(audio.sample_rate, audio.channels, job.device_rate,
                                  job.device_channels);
        auto out = resampler.process(audio.samples);
        if (!write_samples(job, out)) break;
    }
    return {};
}

}  // namespace orvane::audio::slot
