// Time-shift benchmarks, over loopback only (see bench/README.md):
//   1. the engine playing an Icecast mount with time-shift off and on, side
//      by side in two child processes: CPU, resident memory growth, bytes
//      written to disk, each per hour;
//   2. seek -> sound: 20 seeks, from engine.seek() to the first sound of
//      the new place at the paced device;
//   3. pause -> resume -> sound: 10 times, from pause(false) to sound;
//   4. the stalling link (tests/support/stall_proxy.hpp) in front of the
//      mount, for the engine and for mpv, each on its own paced device:
//      every silent stretch.
// usage: bench_timeshift [--seconds N] [--pairs N] [--stage 1|2|3|4]
//        bench_timeshift --child MINUTES CACHE_DIR URL   (stage 1's player)

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/audio/engine.hpp"
#include "audio_rig.hpp"
#include "tests/support/icecast.hpp"
#include "tests/support/process.hpp"
#include "tests/support/stall_proxy.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace orvane;
using namespace orvane::bench;
using namespace orvane::testing;
using namespace std::chrono_literals;

constexpr size_t kStreamBytesPerSecond = 16000;  // 128 kbps MP3
// The size of one record head in the spool, and one index entry, as
// packet_store.cpp lays them out.
constexpr double kRecordHead = 56, kIndexEntry = 24;
constexpr double kPacketsPerSecond = 44100.0 / 1152;

// A chirp whose pitch tells where in its 8 s cycle it is: 400 Hz rising by
// 100 Hz a second, so a seek shows as a jump in pitch.
ToneSource chirp() {
    return {
        .mount = "/chirp",
        .graph =
            "aevalsrc=0.5*sin(2*PI*(400*mod(t\\,8)+50*mod(t\\,8)*mod(t\\,8))):s=44100:c=stereo"};
}

int child(unsigned minutes, const std::string& cache, const std::string& url) {
    auto spawned = audio::AudioEngine::spawn(
        {.timeshift = {.minutes = minutes, .max_bytes = 256ull << 20, .cache_dir = cache}});
    if (!spawned) return 1;
    spawned->play(url);
    for (;;) std::this_thread::sleep_for(1s);
}

long long write_bytes(int pid) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/io"));
    std::string key;
    long long v = 0;
    while (in >> key >> v)
        if (key == "write_bytes:") return v;
    return -1;
}

void stage_cost(IcecastServer& ice, const std::filesystem::path& dir, int seconds, int pairs) {
    const auto dev = write_clock_device(dir / "null");
    struct Run {
        const char* name;
        unsigned minutes;
        std::unique_ptr<BackgroundProcess> p;
        double cpu0 = 0, rss0 = 0;
        long long w0 = 0;
    };
    std::vector<Run> runs;
    std::vector<std::pair<const char*, unsigned>> kinds;
    for (int i = 0; i < pairs; ++i) {
        kinds.emplace_back("off", 0u);
        kinds.emplace_back("on (30 min)", 30u);
    }
    for (auto [name, minutes] : kinds) {
        const auto cache = dir / ("cache" + std::to_string(runs.size()));
        std::filesystem::create_directories(cache);
        runs.push_back(
            {name, minutes,
             std::make_unique<BackgroundProcess>(
                 std::vector<std::string>{"/proc/self/exe", "--child", std::to_string(minutes),
                                          cache.string(), ice.url("/chirp")},
                 ProcessOptions{.env = {{"ALSA_CONFIG_PATH", dev.string()}}})});
    }
    // Past the burst on connect: from here every player receives at the
    // stream's rate.
    std::this_thread::sleep_for(8s);
    for (auto& r : runs) {
        r.cpu0 = cpu_seconds(r.p->pid());
        r.rss0 = status_mb(r.p->pid(), "VmRSS");
        r.w0 = write_bytes(r.p->pid());
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("1. time-shift off vs on, %d s each, %d players of each (per hour: x %.0f)\n",
                seconds, pairs, 3600.0 / seconds);
    double cpu[2] = {0, 0};
    std::vector<double> differences;
    for (auto& r : runs) {
        const double c = 100.0 * (cpu_seconds(r.p->pid()) - r.cpu0) / seconds;
        const double rss = status_mb(r.p->pid(), "VmRSS") - r.rss0;
        const double w = static_cast<double>(write_bytes(r.p->pid()) - r.w0);
        cpu[r.minutes > 0] += c / pairs;
        if (r.minutes > 0)
            differences.push_back(c - differences.back());
        else
            differences.push_back(c);
        std::printf(
            "   %-12s CPU %.3f %% of a core, RSS growth %.2f MB/h, disk written %.1f MB/h\n",
            r.name, c, rss * 3600 / seconds, w * 3600 / seconds / 1e6);
        r.p->stop(SIGTERM, 2000ms);
    }
    std::printf(
        "   time-shift costs %+.3f %% of a core (mean of each kind; target <= +0.05);"
        " pair by pair:",
        cpu[1] - cpu[0]);
    for (size_t i = 1; i < differences.size(); i += 2) std::printf(" %+.3f", differences[i]);
    std::printf("\n");
    std::printf("   expected disk: stream %.1f MB/h + record heads %.1f MB/h = %.1f MB/h\n",
                kStreamBytesPerSecond * 3600 / 1e6, kRecordHead * kPacketsPerSecond * 3600 / 1e6,
                (kStreamBytesPerSecond + kRecordHead * kPacketsPerSecond) * 3600 / 1e6);
    std::printf("   index: %.0f entries/h x %.0f B = %.2f MB/h (target <= 2 MB/h)\n", 4.0 * 3600,
                kIndexEntry, 4.0 * 3600 * kIndexEntry / 1e6);
}

struct Median {
    std::vector<double> v;
    std::string text() const {
        if (v.empty()) return "n/a";
        auto s = v;
        std::sort(s.begin(), s.end());
        char b[96];
        std::snprintf(b, sizeof b, "median %.0f ms (min %.0f, max %.0f, n=%zu)", s[s.size() / 2],
                      s.front(), s.back(), s.size());
        return b;
    }
};

// The pitch of the left channel around frame `at` (20 ms), or 0 when quiet.
double pitch_at(const std::vector<float>& left, size_t at) {
    if (at + 960 > left.size()) return 0;
    std::span<const float> w(left.data() + at, 960);
    if (tone::rms(w) < 0.1) return 0;
    return tone::dominant_frequency(w, kRate, 300, 1300);
}

// From `t_ns` on, the first 20 ms whose pitch leaves the chirp's course
// (more than 60 Hz from the last loud window, the cycle's wrap excepted);
// the time from `t_ns` to it.
std::optional<double> pitch_jump_after(const PacedDevice& dev, int64_t t_ns) {
    const auto stamps = dev.stamps();
    const auto left = dev.left();
    size_t i = 0;
    while (i < left.size() && PacedDevice::arrival(stamps, i) < t_ns) i += 480;
    double last = 0;
    for (size_t back = i >= 1920 ? i - 1920 : 0; back < i; back += 480)
        if (double p = pitch_at(left, back); p > 0) last = p;
    for (; i + 960 <= left.size(); i += 480) {
        const double p = pitch_at(left, i);
        if (p == 0) continue;
        const bool wrap = last > 1150 && p < 480;
        if (last > 0 && std::fabs(p - last) > 60 && !wrap)
            return (PacedDevice::arrival(stamps, i) - t_ns) / 1e6;
        last = p;
    }
    return std::nullopt;
}

void stage_seek_pause(IcecastServer& ice, const std::filesystem::path& dir, bool seeks) {
    PacedDevice dev(dir / (seeks ? "seek" : "pause"));
    ::setenv("ALSA_CONFIG_PATH", dev.config().c_str(), 1);
    std::filesystem::create_directories(dir / "cache-sp");
    auto spawned = audio::AudioEngine::spawn(
        {.timeshift = {.minutes = 30, .max_bytes = 64ull << 20, .cache_dir = dir / "cache-sp"}});
    if (!spawned) {
        std::printf("   engine: %s\n", spawned.error().message.c_str());
        return;
    }
    auto& engine = *spawned;
    engine.set_crossfade(false);
    engine.play(ice.url("/chirp"));
    std::this_thread::sleep_for(8s);
    Median m;
    int missed = 0;
    for (int i = 0; i < (seeks ? 20 : 10); ++i) {
        int64_t t = 0;
        if (seeks) {
            t = now_ns();
            engine.seek({audio::Seek::To::By, i % 2 == 0 ? -3000 : 3000});
            std::this_thread::sleep_for(1500ms);
            if (auto ms = pitch_jump_after(dev, t))
                m.v.push_back(*ms);
            else
                ++missed;
        } else {
            engine.pause(true);
            std::this_thread::sleep_for(1000ms);
            t = now_ns();
            engine.pause(false);
            std::this_thread::sleep_for(1000ms);
            if (auto ms = dev.first_sound_after(t))
                m.v.push_back(static_cast<double>(*ms) / 1e6);
            else
                ++missed;
        }
    }
    if (seeks)
        std::printf(
            "2. seek -> sound (3 s back, then forward to live): %s, not found %d"
            " (target <= 150 ms)\n",
            m.text().c_str(), missed);
    else
        std::printf("3. pause 1 s -> resume -> sound: %s, not found %d (target <= 100 ms)\n",
                    m.text().c_str(), missed);
}

std::string silences_text(const PacedDevice& dev, double& total) {
    auto left = dev.left();
    const size_t start = tone::first_above(left, 0.01);
    total = 0;
    if (start >= left.size()) return "no sound at all";
    const size_t to = left.size() > 48000 ? left.size() - 48000 : left.size();
    std::span<const float> heard(left.data() + start, to > start ? to - start : 0);
    std::ostringstream out;
    // A player that stops writing (paused to buffer) leaves no silence in
    // the recording: the device waiting for it is the gap.
    for (const auto& [at, ms] : dev.stamps().stalls) {
        out << " device waited " << ms << " ms;";
        total += ms;
    }
    out << " recorded " << static_cast<double>(left.size() - start) / kRate << " s;";
    for (const auto& g : tone::silences(heard, kRate, 20)) {
        out << " " << g.length_ms << " ms at +" << (g.at_ms / 1000.0) << " s;";
        total += g.length_ms;
    }
    return out.str();
}

void stage_stall(IcecastServer& ice, const std::filesystem::path& dir) {
    const auto link = stalling_radio_link(kStreamBytesPerSecond);
    StallingProxy for_engine(ice.port(), link), for_mpv(ice.port(), link);
    PacedDevice dev_engine(dir / "stall-engine"), dev_mpv(dir / "stall-mpv");
    ::setenv("ALSA_CONFIG_PATH", dev_engine.config().c_str(), 1);
    std::filesystem::create_directories(dir / "cache-stall");
    auto engine = audio::AudioEngine::spawn(
        {.timeshift = {.minutes = 30, .max_bytes = 64ull << 20, .cache_dir = dir / "cache-stall"}});
    if (!engine) return;
    engine->play(for_engine.url("/chirp"));
    BackgroundProcess mpv(
        {"mpv", "--no-video", "--no-config", "--really-quiet", "--ao=alsa", for_mpv.url("/chirp")},
        ProcessOptions{.env = {{"ALSA_CONFIG_PATH", dev_mpv.config().string()}}});
    std::this_thread::sleep_for(kStallingLinkSpan);
    engine->stop();
    std::this_thread::sleep_for(300ms);
    double te = 0, tm = 0;
    const auto e = silences_text(dev_engine, te);
    const auto m = silences_text(dev_mpv, tm);
    std::printf("4. stalling link (3x rate; drop-outs 0.8 s every 4 s, 2.5 s, 4 s, 6 s; %lld s)\n",
                static_cast<long long>(kStallingLinkSpan.count() / 1000));
    std::printf("   engine: silent %.0f ms in all:%s connections %zu\n", te, e.c_str(),
                for_engine.connections());
    std::printf("   mpv:    silent %.0f ms in all:%s connections %zu, %s\n", tm, m.c_str(),
                for_mpv.connections(), mpv.running() ? "still running" : "exited");
    mpv.stop(SIGTERM, 2000ms);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--child")
        return child(static_cast<unsigned>(std::stoul(args[1])), args[2], args[3]);
    int seconds = 60, stage = 0, pairs = 2;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") seconds = std::stoi(args[i + 1]);
        if (args[i] == "--stage") stage = std::stoi(args[i + 1]);
        if (args[i] == "--pairs") pairs = std::max(1, std::stoi(args[i + 1]));
    }
    TempDir dir;
    IcecastServer ice;
    ice.feed(chirp());
    std::this_thread::sleep_for(4500ms);  // the burst on connect full
    std::printf("load average: %s", slurp("/proc/loadavg").c_str());
    if (stage == 0 || stage == 1) stage_cost(ice, dir.path(), seconds, pairs);
    if (stage == 0 || stage == 2) stage_seek_pause(ice, dir.path(), true);
    if (stage == 0 || stage == 3) stage_seek_pause(ice, dir.path(), false);
    if (stage == 0 || stage == 4) stage_stall(ice, dir.path());
    std::printf("load average: %s", slurp("/proc/loadavg").c_str());
    return 0;
}
