/*
 * Makes test audio and runs a decode thread on it, so that a test can compare what came out with
 * what went in. Media comes either from ffmpeg, through a file that is read back whole, or from a
 * WAV header written byte by byte. On the decoding side, a ring carries samples and two channels
 * carry statuses and events from the thread; run_decoder empties the ring while the thread works,
 * then stops it and collects the reports.
 */
#include "tests/audio/media.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/process.hpp"

namespace orvane::audio::test {

using namespace std::chrono_literals;

// Order and names matter: tests take front() as 44100 Hz stereo MP3, and look up others by name
// without checking that they exist.
const std::vector<MediaKind>& all_media_kinds() {
    static const std::vector<MediaKind> kinds = {
        {"mp3", 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"}},
        // The container says nothing of its format until a frame is decoded.
        {"mp3-48k-mono", 48000, 1, {"-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3"}},
        {"adts", 44100, 2, {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}},
        {"vorbis", 44100, 2, {"-c:a", "libvorbis", "-f", "ogg"}},
        {"opus", 48000, 2, {"-c:a", "libopus", "-f", "ogg"}},
        {"flac", 44100, 2, {"-c:a", "flac", "-f", "flac"}},
        {"wav16", 44100, 2, {"-c:a", "pcm_s16le", "-f", "wav"}},
        {"wavfloat", 48000, 1, {"-c:a", "pcm_f32le", "-f", "wav"}},
        {"wavima", 22050, 1, {"-c:a", "adpcm_ima_wav", "-f", "wav"}},
        {"mp4", 44100, 2, {"-c:a", "aac", "-movflags", "+faststart", "-f", "mp4"}},
        {"webm", 48000, 2, {"-c:a", "libopus", "-f", "webm"}},
        {"mp2", 44100, 2, {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}},
    };
    return kinds;
}

// A failed encode is recorded without ending the test, and a missing output file yields an empty
// string.
std::string make_media(const std::filesystem::path& dir, const MediaKind& kind, double freq,
                       double seconds) {
    auto out = dir / (kind.name + ".bin");
    auto argv = tone::sine_command(freq, kind.rate, seconds, kind.channels == 2, kind.encode);
    argv.push_back(out.string());
    auto r = testing::run_process(argv, {.timeout = 60s});
    EXPECT_EQ(r.exit_code, 0) << kind.name << ": " << r.err;
    std::ifstream f(out, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string wav_stream(uint32_t rate, uint16_t channels, uint16_t bits, size_t data_bytes) {
    std::string out;
    // Appends the low `bytes` bytes of v, lowest first, as RIFF wants: put(16, 4) gives 10 00 00
    // 00.
    auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    // Bytes per frame: 2 channels of 16 bits give 4. With 65535 channels it is 131070, of which
    // the 2-byte field below keeps only 65534.
    const uint32_t block = uint32_t(channels) * bits / 8;
    out += "RIFF";
    put(0xFFFFFFFF, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(rate, 4);
    put(uint64_t(rate) * block, 4);
    put(block, 2);
    put(bits, 2);
    out += "data";
    put(0xFFFFFFFF, 4);
    // 8-bit PCM is unsigned, so its silence is the midpoint 0x80; wider samples are signed and
    // rest at zero.
    out.append(data_bytes, bits == 8 ? '\x80' : '\0');
    return out;
}

size_t peak_resident_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in kilobytes. The peak never falls, so callers compare two readings.
    return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

LoneDecoder::LoneDecoder(const std::string& url, size_t ring_samples,
                         const ReconnectPolicy& reconnect)
    : ring_(ring::make_ring(ring_samples)) {
    auto spectrum = ring::make_ring(48000);
    auto st = make_channel<Status>();
    auto ev = make_channel<control::Event>();
    statuses_ = std::move(st.rx);
    events_ = std::move(ev.rx);
    // The thread gets a pointer to ring_'s producer, so this object must stay where it is while
    // the thread runs. Nothing reads the spectrum ring.
    auto started = slot::DecodeThread::start(
        {1, url, &ring_.producer,
         std::make_shared<ring::Locked<ring::Producer>>(std::move(spectrum.producer)), 48000, 2,
         st.tx, ev.tx, reconnect});
    if (!started) throw std::runtime_error(started.error().message);
    thread_.emplace(std::move(*started));
}

// Empties the event queue and remembers a Ready once seen, so later calls still return true; other
// events are dropped.
bool LoneDecoder::ready() {
    while (auto e = events_.try_recv())
        ready_ = ready_ || std::holds_alternative<control::event::Ready>(*e);
    return ready_;
}

DecodeRun run_decoder(const std::string& url, size_t max_samples, std::chrono::milliseconds limit,
                      const ReconnectPolicy& reconnect) {
    // The ring holds two seconds, and each read takes at most 0.1 s (9600 samples), so the result
    // may overshoot max_samples by up to 9599.
    LoneDecoder decoder(url, 192000, reconnect);
    DecodeRun run;
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<float> buf(9600);
    for (;;) {
        size_t n = decoder.samples().read(buf);
        run.samples.insert(run.samples.end(), buf.begin(), buf.begin() + n);
        if (run.samples.size() >= max_samples) break;
        // The thread may write its last samples between the empty read and its end, so the ring is
        // looked at again after finished().
        if (n == 0 && decoder.finished() && decoder.samples().available() == 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "decoder still running after the time limit: " << url;
            break;
        }
        if (n == 0) std::this_thread::sleep_for(5ms);
    }
    // Stopped before the queues are drained, so that reports sent up to then are gathered too.
    decoder.thread().stop();
    run.ready = decoder.ready();
    while (auto s = decoder.statuses().try_recv()) run.statuses.push_back(std::move(*s));
    return run;
}

std::vector<std::optional<std::string>> playing_titles(const std::vector<Status>& statuses) {
    std::vector<std::optional<std::string>> titles;
    for (const auto& s : statuses)
        if (auto* p = std::get_if<status::Playing>(&s)) titles.push_back(p->title);
    return titles;
}

}  // namespace orvane::audio::test
