// Audio benchmarks, side by side with a peer player (mpv, or ffplay):
//   1. time from Play to the first Playing status and to the first
//      non-silent sample at the device: on an Icecast MP3 mount at 128 kbps
//      joined mid-stream, and from a plain local HTTP server;
//   2. CPU and peak memory over a stretch of steady playback;
//   3. 20 station switches in a row: underruns and silent gaps;
//   4. (only with --stage 4) live HLS with 2 s segments: start-up, CPU and
//      peak memory.
//   5. (only with --stage 5) a soak: resident memory every 30 s for
//      --soak-minutes (default 15), slope after the first minute.
//   6. (only with --stage 6) a server restart: Icecast is killed and started
//      again 0.5 s later while `orvane play`, the engine and the peer play
//      the same mount, each on its own paced device: longest silent gap at
//      each device and how soon audio flows again.
//   7. (only with --stage 7) station leveling: CPU of `orvane play` with
//      leveling off and on, beside the peer plain and with its loudness
//      normalisation filter, on program-like material.
// The device is ALSA's file plugin piping into bench/pcm_pacer.py, which
// plays at real time and stamps when each sample arrived. See bench/README.md.
// usage: bench_audio [stations-dump, unused] [--seconds N] [--peer mpv|ffplay|none]
//                    [--stage 1|2|3|4|5|6|7] [--soak-minutes N]

#include <signal.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "app/audio/engine.hpp"
#include "audio_rig.hpp"
#include "tests/support/icecast.hpp"
#include "tests/support/live_hls.hpp"
#include "tests/support/loudness.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tone.hpp"

namespace {

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using namespace orvane::bench;

void setenv_alsa(const PacedDevice& d) { ::setenv("ALSA_CONFIG_PATH", d.config().c_str(), 1); }

// --- 1. start-up latency ----------------------------------------------------

struct Startup {
    Stats to_playing, to_sound;
};

Startup engine_startup(const std::string& url, int trials, const std::filesystem::path& dir) {
    Startup r;
    PacedDevice dev(dir);
    setenv_alsa(dev);
    auto engine = audio::AudioEngine::spawn();
    if (!engine) {
        std::fprintf(stderr, "spawn failed: %s\n", engine.error().message.c_str());
        return r;
    }
    engine->set_volume(1.0f);
    for (int t = 0; t < trials; ++t) {
        engine->stop();
        std::this_thread::sleep_for(1500ms);
        while (engine->next_status()) {}
        const int64_t t0 = now_ns();
        engine->play(url);
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            auto s = engine->next_status();
            if (s && std::holds_alternative<audio::status::Playing>(*s)) {
                r.to_playing.add((now_ns() - t0) / 1e6);
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(1000ms);
        if (auto ms = dev.first_sound_after(t0)) r.to_sound.add(*ms / 1e6);
    }
    return r;
}

// Starts a player process `trials` times; time from its start to sound.
Stats process_startup(const std::vector<std::string>& argv, int trials,
                      const std::filesystem::path& dir) {
    Stats r;
    for (int t = 0; t < trials; ++t) {
        PacedDevice dev(dir / ("run" + std::to_string(t)));
        const int64_t t0 = now_ns();
        BackgroundProcess p(argv, {.env = {{"ALSA_CONFIG_PATH", dev.config().string()}}});
        const auto deadline = Clock::now() + 10s;
        std::optional<int64_t> sound;
        while (!sound && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            sound = dev.first_sound_after(t0);
        }
        p.stop(SIGTERM, 2000ms);
        if (sound) r.add(*sound / 1e6);
    }
    return r;
}

// --- 2. CPU and memory ------------------------------------------------------

struct Usage {
    double cpu_percent = -1;
    double peak_mb = -1;
    size_t stalls = 0;
    std::string stalls_at;  // " (+12.3 s 25 ms, ...)": when each came, from the start, and how late
    std::string by_thread;  // "name share%, ..." of the threads that used any CPU
    std::string wakeups;    // "N/s in all: name n/s, ..."
};

// CPU seconds of each thread of `pid`, by thread name (threads of one name
// added up).
std::map<std::string, double> thread_seconds(int pid) {
    std::map<std::string, double> out;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::string name = slurp(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        std::string field;
        // The name (field 2) is in parentheses and may hold blanks: skip past it.
        const std::string stat = slurp(task.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        out[name] +=
            static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return out;
}

std::string thread_shares(const std::map<std::string, double>& before,
                          const std::map<std::string, double>& after, int seconds) {
    std::string out;
    char buf[96];
    for (const auto& [name, total] : after) {
        auto it = before.find(name);
        double used = total - (it == before.end() ? 0.0 : it->second);
        if (used <= 0) continue;
        std::snprintf(buf, sizeof buf, "%s%s %.2f%%", out.empty() ? "" : ", ", name.c_str(),
                      100.0 * used / seconds);
        out += buf;
    }
    return out;
}

// Context switches (voluntary + involuntary) of each thread of `pid`, by
// thread name: each one is a time the thread went to sleep or was put off
// the processor, so their rate is the thread's wake-ups per second.
std::map<std::string, long long> thread_switches(int pid) {
    std::map<std::string, long long> out;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::string name = slurp(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        std::istringstream in(slurp(task.path() / "status"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                out[name] += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return out;
}

// "total N/s (name n/s, ...)" between two readings of thread_switches.
std::string wakeup_rates(const std::map<std::string, long long>& before,
                         const std::map<std::string, long long>& after, int seconds,
                         double* total_out) {
    std::string parts;
    double total = 0;
    char buf[96];
    for (const auto& [name, count] : after) {
        auto it = before.find(name);
        const double rate = double(count - (it == before.end() ? 0 : it->second)) / seconds;
        if (rate <= 0) continue;
        total += rate;
        std::snprintf(buf, sizeof buf, "%s%s %.1f/s", parts.empty() ? "" : ", ", name.c_str(),
                      rate);
        parts += buf;
    }
    if (total_out) *total_out = total;
    std::snprintf(buf, sizeof buf, "%.1f/s in all: ", total);
    return buf + parts;
}

// Runs the players side by side for `seconds` after a 3 s warm-up, on the
// paced device or (`clock_device`) on write_clock_device's.
std::vector<Usage> steady_usage(const std::vector<std::vector<std::string>>& players, int seconds,
                                const std::filesystem::path& dir, bool clock_device = false) {
    std::vector<std::unique_ptr<PacedDevice>> devs;
    std::vector<std::unique_ptr<BackgroundProcess>> procs;
    for (size_t i = 0; i < players.size(); ++i) {
        const auto sub = dir / ("steady" + std::to_string(i));
        std::filesystem::path config;
        if (clock_device) {
            config = write_clock_device(sub);
        } else {
            devs.push_back(std::make_unique<PacedDevice>(sub));
            config = devs.back()->config();
        }
        procs.push_back(std::make_unique<BackgroundProcess>(
            players[i], ProcessOptions{.env = {{"ALSA_CONFIG_PATH", config.string()}}}));
    }
    std::this_thread::sleep_for(3s);
    std::vector<double> before;
    std::vector<std::map<std::string, double>> threads_before;
    std::vector<std::map<std::string, long long>> switches_before;
    for (auto& p : procs) {
        before.push_back(cpu_seconds(p->pid()));
        threads_before.push_back(thread_seconds(p->pid()));
        switches_before.push_back(thread_switches(p->pid()));
    }
    const int64_t from = now_ns();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::vector<Usage> out(players.size());
    for (size_t i = 0; i < procs.size(); ++i) {
        if (!procs[i]->running()) continue;
        out[i].cpu_percent = 100.0 * (cpu_seconds(procs[i]->pid()) - before[i]) / seconds;
        out[i].by_thread =
            thread_shares(threads_before[i], thread_seconds(procs[i]->pid()), seconds);
        out[i].wakeups =
            wakeup_rates(switches_before[i], thread_switches(procs[i]->pid()), seconds, nullptr);
        out[i].peak_mb = status_mb(procs[i]->pid(), "VmHWM");
        if (!devs.empty())
            for (auto& [at, ms] : devs[i]->stamps().stalls) {
                if (at < from) continue;
                char one[64];
                std::snprintf(one, sizeof one, "%s+%.1f s %.0f ms", out[i].stalls ? ", " : " (",
                              (at - from) / 1e9, ms);
                out[i].stalls_at += one;
                ++out[i].stalls;
            }
        if (!out[i].stalls_at.empty()) out[i].stalls_at += ")";
        procs[i]->stop(SIGTERM, 2000ms);
    }
    return out;
}

// --- 3. switches ------------------------------------------------------------

struct Switches {
    int done = 0;
    size_t stalls = 0;
    double longest_silence_ms = -1;
    int errors = 0;
    double gap_at_ms = -1;             // where the longest gap starts, after the first switch
    std::vector<double> switch_at_ms;  // when each Play was sent
};

Switches engine_switches(const std::vector<std::string>& urls, int count,
                         const std::filesystem::path& dir) {
    Switches r;
    PacedDevice dev(dir);
    setenv_alsa(dev);
    auto engine = audio::AudioEngine::spawn();
    if (!engine) return r;
    engine->set_volume(1.0f);
    engine->play(urls[0]);
    std::this_thread::sleep_for(2000ms);
    const int64_t from = now_ns();
    int playing = 0;
    for (int i = 1; i <= count; ++i) {
        r.switch_at_ms.push_back((now_ns() - from) / 1e6);
        engine->play(urls[i % urls.size()]);
        const auto deadline = Clock::now() + 10s;
        bool got = false;
        while (!got && Clock::now() < deadline) {
            while (auto s = engine->next_status()) {
                if (std::holds_alternative<audio::status::Playing>(*s) &&
                    !std::get<audio::status::Playing>(*s).title)
                    got = true, ++playing;
                if (std::holds_alternative<audio::status::Error>(*s)) ++r.errors;
            }
            std::this_thread::sleep_for(2ms);
        }
        std::this_thread::sleep_for(700ms);  // the fade and a little of the new station
    }
    std::this_thread::sleep_for(1000ms);
    const int64_t to = now_ns();
    r.done = playing;
    const auto stamps = dev.stamps();
    for (auto& [at, ms] : stamps.stalls) r.stalls += at >= from && at <= to ? 1 : 0;
    // Silence measured between the first switch and the end of the last fade.
    const auto l = dev.left();
    size_t a = 0, b = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        const int64_t t = PacedDevice::arrival(stamps, i);
        if (t < from) a = i + 1;
        if (t <= to - 500'000'000) b = i + 1;
    }
    if (b > a) {
        auto part = std::span(l).subspan(a, b - a);
        r.longest_silence_ms = tone::longest_silence_ms(part, kRate, 0.01, 10.0);
        // Find where that gap starts, to relate it to the switches.
        const auto levels = tone::level_profile(part, kRate, 10.0);
        size_t run = 0;
        for (size_t w = 0; w < levels.size(); ++w) {
            run = levels[w] < 0.01 ? run + 1 : 0;
            if (run > 0 && static_cast<double>(run) * 10.0 >= r.longest_silence_ms) {
                const size_t frame = a + (w + 1 - run) * kRate / 100;
                r.gap_at_ms = (PacedDevice::arrival(stamps, frame) - from) / 1e6;
                break;
            }
        }
    }
    return r;
}

// --- 4. soak: resident memory over a long run -----------------------------

// A device that takes samples at real time and keeps none: a soak would
// otherwise leave hundreds of megabytes of recording on disk.
class SinkDevice {
public:
    explicit SinkDevice(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        std::ofstream out(config());
        out << "pcm.!default {\n  type plug\n  slave {\n    pcm {\n      type file\n"
            << "      slave.pcm { type null }\n"
            << "      file \"| exec pv -q -L " << kRate * kChannels * 4
            << " 2>/dev/null > /dev/null\"\n"
            << "      format \"raw\"\n    }\n    format FLOAT_LE\n    rate " << kRate
            << "\n    channels " << kChannels << "\n  }\n}\n";
    }
    std::filesystem::path config() const { return dir_ / "alsa.conf"; }

private:
    std::filesystem::path dir_;
};

struct Soak {
    std::vector<std::pair<double, double>> samples;  // seconds since start, MB
    // Least-squares slope of the samples from the first minute on.
    double slope_mb_per_hour() const {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (auto [t, mb] : samples) {
            if (t < 60) continue;
            n += 1, sx += t, sy += mb, sxx += t * t, sxy += t * mb;
        }
        if (n < 2 || n * sxx - sx * sx == 0) return 0;
        return 3600.0 * (n * sxy - sx * sy) / (n * sxx - sx * sx);
    }
};

// Runs the players side by side for `minutes`, sampling VmRSS every 30 s.
std::vector<Soak> soak(const std::vector<std::vector<std::string>>& players, int minutes,
                       const std::filesystem::path& dir) {
    std::vector<std::unique_ptr<SinkDevice>> devs;
    std::vector<std::unique_ptr<BackgroundProcess>> procs;
    for (size_t i = 0; i < players.size(); ++i) {
        devs.push_back(std::make_unique<SinkDevice>(dir / ("soak" + std::to_string(i))));
        procs.push_back(std::make_unique<BackgroundProcess>(
            players[i], ProcessOptions{.env = {{"ALSA_CONFIG_PATH", devs[i]->config().string()}}}));
    }
    std::vector<Soak> out(players.size());
    const auto start = Clock::now();
    for (int k = 0; k * 30 <= minutes * 60; ++k) {
        std::this_thread::sleep_until(start + std::chrono::seconds(30 * k));
        for (size_t i = 0; i < procs.size(); ++i)
            if (procs[i]->running())
                out[i].samples.emplace_back(30.0 * k, status_mb(procs[i]->pid(), "VmRSS"));
    }
    for (auto& p : procs) p->stop(SIGTERM, 2000ms);
    return out;
}

std::string load_average() {
    std::string avg = slurp("/proc/loadavg");
    std::istringstream in(avg);
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// --- the local plain HTTP server -------------------------------------------

class FileServer {
public:
    FileServer(std::string body, std::string type)
        : body_(std::move(body)), type_(std::move(type)) {
        server_.Get("/tone.mp3", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body_, type_);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        wait_for_port(port_, 2000ms);
    }
    ~FileServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tone.mp3"; }

private:
    std::string body_, type_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

std::string make_mp3(const std::filesystem::path& dir) {
    const auto path = dir / "tone.mp3";
    auto r = run_process({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100", "-t", "60",
                          "-c:a", "libmp3lame", "-b:a", "128k", path.string()},
                         {.timeout = 60s});
    return r.exit_code == 0 ? slurp(path) : std::string();
}

// --- live HLS: ffmpeg writes 2 s segments in real time, served from a folder

class LiveHls {
public:
    explicit LiveHls(const std::filesystem::path& dir)
        : encoder_(dir, {.frequency = 440,
                         .segment_seconds = 2,
                         .list_size = 6,
                         .output = {"-b:a", "128k"}}) {
        server_.set_mount_point("/hls", dir.string());
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        wait_for_port(port_, 2000ms);
        // Three segments listed, as a station that has been on air a while.
        encoder_.wait_for_segments(3, 20s);
    }
    ~LiveHls() {
        server_.stop();
        thread_.join();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/hls/live.m3u8";
    }

private:
    LiveHlsEncoder encoder_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

std::vector<std::string> peer_argv(const std::string& peer, const std::string& url) {
    if (peer == "mpv")
        return {"mpv",        "--no-config",
                "--no-video", "--no-terminal",
                "--ao=alsa",  "--audio-device=alsa/default",
                url};
    return {"ffplay", "-nodisp", "-loglevel", "quiet", url};  // SDL_AUDIODRIVER=alsa below
}

// --- 7. station leveling ---------------------------------------------------

// A data folder whose configuration sets leveling `mode` ("station" or
// "off"), for `orvane play` through ORVANE_DATA_DIR.
std::filesystem::path leveling_data_dir(const std::filesystem::path& dir, const char* mode) {
    const auto d = dir / (std::string("data-") + mode);
    std::filesystem::create_directories(d);
    std::ofstream(d / "config.toml") << "loudness = \"" << mode << "\"\n";
    return d;
}

void leveling_stage(IcecastServer& ice, const std::string& peer, int seconds,
                    const std::filesystem::path& dir) {
    ice.feed({.mount = "/program", .graph = program_graph(-30.0)});
    const std::string url = ice.url("/program");
    const std::string bin = ORVANE_BINARY;
    auto orvane = [&](const char* mode) {
        return std::vector<std::string>{
            "env", "ORVANE_DATA_DIR=" + leveling_data_dir(dir, mode).string(), bin, "play", url};
    };
    // Two of each: a process's CPU time varies by a tenth of a percent with
    // where it runs, as much as the figure sought.
    std::vector<std::vector<std::string>> players = {orvane("off"), orvane("station"),
                                                     orvane("off"), orvane("station")};
    std::vector<std::string> names = {"orvane play, leveling off", "orvane play, leveling on",
                                      "orvane play, leveling off", "orvane play, leveling on"};
    if (peer == "mpv") {
        players.push_back(peer_argv(peer, url));
        auto normalised = peer_argv(peer, url);
        normalised.insert(normalised.end() - 1, "--af=lavfi=[loudnorm=I=-18:TP=-1]");
        players.push_back(normalised);
        names.push_back("mpv");
        names.push_back("mpv --af=loudnorm");
    }
    auto usage = steady_usage(players, seconds, dir / "steady", true);
    for (size_t i = 0; i < usage.size(); ++i)
        std::printf("  %-26s CPU %5.2f %% of one core   peak memory (VmHWM) %6.1f MB\n",
                    names[i].c_str(), usage[i].cpu_percent, usage[i].peak_mb);
    for (size_t i = 0; i < usage.size(); ++i)
        std::printf("  %-26s by thread: %s\n", names[i].c_str(), usage[i].by_thread.c_str());
    const double on = (usage[1].cpu_percent + usage[3].cpu_percent) / 2;
    const double off = (usage[0].cpu_percent + usage[2].cpu_percent) / 2;
    std::printf(
        "  leveling's cost in orvane: %+.3f %% of one core, mean of two each "
        "(target: at most 0.15)\n",
        on - off);
    if (usage.size() == 6)
        std::printf("  loudnorm's cost in mpv:    %+.3f %% of one core\n",
                    usage[5].cpu_percent - usage[4].cpu_percent);
}

// --- 6. a server restart ---------------------------------------------------

// Lines a process writes to its log, each stamped with when it was seen.
class LineWatch {
public:
    explicit LineWatch(std::filesystem::path path) : path_(std::move(path)) {}
    // Takes the lines that arrived since the last call.
    void poll() {
        const std::string all = slurp(path_);
        size_t end;
        while ((end = all.find('\n', read_)) != std::string::npos) {
            lines_.emplace_back(now_ns(), all.substr(read_, end - read_));
            read_ = end + 1;
        }
    }
    // When the first line starting with `prefix` after `after_ns` was seen.
    std::optional<int64_t> first(const std::string& prefix, int64_t after_ns = 0) const {
        for (const auto& [at, line] : lines_)
            if (at >= after_ns && line.rfind(prefix, 0) == 0) return at;
        return std::nullopt;
    }

private:
    std::filesystem::path path_;
    size_t read_ = 0;
    std::vector<std::pair<int64_t, std::string>> lines_;
};

// From its start, asks `url` again and again (a new listener each time) and
// notes when the first byte of audio reaches one: the earliest moment any
// player connecting anew could have sound after a server restart.
class FirstByteWatch {
public:
    explicit FirstByteWatch(const std::string& url)
        : thread_([this, url] {
              const size_t path_at = url.find('/', url.find("//") + 2);
              httplib::Client client(url.substr(0, path_at));
              client.set_connection_timeout(1s);
              client.set_read_timeout(3s);
              while (!done_.load()) {
                  client.Get(
                      url.substr(path_at),
                      [](const httplib::Response& r) { return r.status == 200; },
                      [&](const char*, size_t) {
                          first_.store(now_ns());
                          done_.store(true);
                          return false;
                      });
                  if (!done_.load()) std::this_thread::sleep_for(5ms);
              }
          }) {}
    ~FirstByteWatch() {
        done_.store(true);
        thread_.join();
    }
    std::optional<int64_t> first() const {
        const int64_t t = first_.load();
        return t ? std::optional<int64_t>(t) : std::nullopt;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int64_t> first_{0};
    std::thread thread_;  // last: it uses the members above
};

struct RestartSeen {
    double longest_gap_ms = -1;  // after the kill, at the device
    double gap_end_ms = -1;      // when sound came back after it, from the mount's return
    double last_sound_ms = -1;   // the last sound at the device, from the kill
    size_t underruns = 0;
};

// What a paced device heard from the kill to `to`: the longest silent gap,
// when sound came back after it and the last sound.
RestartSeen device_after(const PacedDevice& dev, int64_t killed, int64_t back, int64_t to) {
    RestartSeen r;
    const auto stamps = dev.stamps();
    for (auto& [at, ms] : stamps.stalls) r.underruns += at >= killed && at <= to ? 1 : 0;
    const auto l = dev.left();
    const size_t window = kRate / 100;
    size_t run = 0;
    bool in_longest = false;  // the silence now running is the longest so far
    r.longest_gap_ms = 0;
    for (size_t w = 0; (w + 1) * window <= l.size(); ++w) {
        const int64_t t = PacedDevice::arrival(stamps, w * window);
        if (t < killed) continue;
        if (t > to) break;
        if (tone::rms(std::span(l).subspan(w * window, window)) < kSilence) {
            ++run;
            if (static_cast<double>(run) * 10.0 > r.longest_gap_ms) {
                r.longest_gap_ms = static_cast<double>(run) * 10.0;
                in_longest = true;
            }
        } else {
            if (in_longest) r.gap_end_ms = (t - back) / 1e6;
            in_longest = false;
            run = 0;
            r.last_sound_ms = (t - killed) / 1e6;
        }
    }
    return r;
}

// Kills Icecast while the players play `mount` and starts it again after
// `down`, then listens for `after`.
void restart_stage(IcecastServer& ice, const std::string& url, const std::string& peer,
                   std::chrono::milliseconds down, std::chrono::seconds after,
                   const std::filesystem::path& dir) {
    const std::string bin = ORVANE_BINARY;
    PacedDevice engine_dev(dir / "engine"), play_dev(dir / "play"), peer_dev(dir / "peer");
    setenv_alsa(engine_dev);
    auto engine = audio::AudioEngine::spawn();
    if (!engine) {
        std::printf("  engine: %s\n", engine.error().message.c_str());
        return;
    }
    engine->set_volume(1.0f);
    BackgroundProcess play(
        {bin, "play", url},
        ProcessOptions{.env = {{"ALSA_CONFIG_PATH", play_dev.config().string()}}},
        dir / "play.log");
    BackgroundProcess other(
        peer_argv(peer, url),
        ProcessOptions{.env = {{"ALSA_CONFIG_PATH", peer_dev.config().string()}}},
        dir / "peer.log");
    engine->play(url);
    std::this_thread::sleep_for(4s);  // every ring full

    LineWatch play_lines(dir / "play.log");
    std::optional<int64_t> dropped, resumed, peer_gone;
    auto watch = [&] {
        play_lines.poll();
        while (auto s = engine->next_status()) {
            if (std::holds_alternative<audio::status::Reconnecting>(*s) && !dropped)
                dropped = now_ns();
            if (std::holds_alternative<audio::status::Playing>(*s) && dropped && !resumed)
                resumed = now_ns();
        }
        if (!peer_gone && !other.running()) peer_gone = now_ns();
    };
    // Stopping and starting the server take a while: the players are
    // watched meanwhile, so a drop is stamped when it is seen.
    auto while_watching = [&](const std::function<void()>& step) {
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            step();
            finished.store(true);
        });
        while (!finished.load()) {
            watch();
            std::this_thread::sleep_for(2ms);
        }
        worker.join();
    };
    const int64_t killed = now_ns();
    while_watching([&] { ice.stop(); });
    FirstByteWatch listener(url);
    while (now_ns() - killed < std::chrono::nanoseconds(down).count()) {
        watch();
        std::this_thread::sleep_for(2ms);
    }
    while_watching([&] { ice.start(); });  // returns once the mount is live again
    const int64_t back = now_ns();
    const auto until = Clock::now() + after;
    while (Clock::now() < until) {
        watch();
        std::this_thread::sleep_for(2ms);
    }
    const int64_t to = now_ns();
    auto ms_from = [](std::optional<int64_t> t, int64_t from) {
        return t ? (*t - from) / 1e6 : std::numeric_limits<double>::quiet_NaN();
    };
    std::printf("  Icecast killed at 0 ms, back (mount live again) at %.0f ms\n",
                (back - killed) / 1e6);
    // The restarted encoder needs a while before the server has any audio
    // to give: no player can be faster than a listener connecting anew.
    const auto first_byte = listener.first();
    std::printf("  a new listener's first audio byte: %.0f ms after the mount's return\n",
                ms_from(first_byte, back));

    // The drop is noticed only once what the socket held is read, so the
    // reconnect itself is timed from then as well.
    auto report = [&](const char* name, const PacedDevice& dev, const char* noticed,
                      std::optional<int64_t> drop, std::optional<int64_t> again) {
        const auto d = device_after(dev, killed, back, to);
        std::printf(
            "  %-14s longest silent gap %5.0f ms, underruns %zu; drop %s at %.0f ms, "
            "Playing again %.0f ms after the mount's return, %.0f ms after the drop was %s\n",
            name, d.longest_gap_ms, d.underruns, noticed, ms_from(drop, killed),
            ms_from(again, back),
            drop ? ms_from(again, *drop) : std::numeric_limits<double>::quiet_NaN(), noticed);
    };
    report("orvane engine", engine_dev, "seen", dropped, resumed);
    const auto p_drop = play_lines.first("status: Reconnecting", killed);
    report("orvane play", play_dev, "printed", p_drop,
           play_lines.first("status: Playing", p_drop.value_or(killed)));
    const auto q = device_after(peer_dev, killed, back, to);
    std::printf("  %-14s longest silent gap %5.0f ms, underruns %zu; last sound at %.0f ms; ",
                peer.c_str(), q.longest_gap_ms, q.underruns, q.last_sound_ms);
    if (q.gap_end_ms >= 0)
        std::printf("sound again %.0f ms after the mount's return", q.gap_end_ms);
    else
        std::printf("no sound after the gap");
    if (peer_gone)
        std::printf("; exited at %.0f ms\n", (*peer_gone - killed) / 1e6);
    else
        std::printf("; still running\n");
    play.stop(SIGTERM, 2000ms);
    other.stop(SIGTERM, 2000ms);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    std::string peer = "mpv";
    int part =
        0;  // 0: the first three; 4 (live HLS), 5 (the soak) and 6 (a restart) only when asked for
    int soak_minutes = 15;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (a == "--peer" && i + 1 < argc)
            peer = argv[++i];
        else if (a == "--stage" && i + 1 < argc)
            part = std::atoi(argv[++i]);
        else if (a == "--soak-minutes" && i + 1 < argc)
            soak_minutes = std::atoi(argv[++i]);
    }
    if (peer == "mpv" && run_process({"sh", "-c", "command -v mpv"}).exit_code != 0)
        peer = "ffplay";
    if (peer == "ffplay") ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::signal(SIGPIPE, SIG_IGN);

    TempDir dir;
    IcecastServer ice;
    ice.feed({.mount = "/a440", .frequency = 440});
    ice.feed({.mount = "/b880", .frequency = 880});
    FileServer http(make_mp3(dir.path()), "audio/mpeg");
    const std::string ice_url = ice.url("/a440");
    const int trials = 7;
    std::printf("peer: %s; device: 48000 Hz stereo float, paced at real time; load average %s\n\n",
                peer.c_str(), load_average().c_str());

    const std::string bin = ORVANE_BINARY;
    if (part == 0 || part == 1) {
        std::printf(
            "1. start-up (Play -> first Playing status / first non-silent sample at the device)\n");
        auto e_ice = engine_startup(ice_url, trials, dir / "e_ice");
        std::printf("  orvane engine, Icecast mid-stream  Playing: %s\n",
                    e_ice.to_playing.text().c_str());
        std::printf("  orvane engine, Icecast mid-stream  sound:   %s\n",
                    e_ice.to_sound.text().c_str());
        auto e_http = engine_startup(http.url(), trials, dir / "e_http");
        std::printf("  orvane engine, local HTTP file     Playing: %s\n",
                    e_http.to_playing.text().c_str());
        std::printf("  orvane engine, local HTTP file     sound:   %s\n",
                    e_http.to_sound.text().c_str());
        std::printf("  process start -> sound, Icecast:   orvane play %s\n",
                    process_startup({bin, "play", ice_url}, trials, dir / "p_ice").text().c_str());
        std::printf(
            "                                     %-11s %s\n", peer.c_str(),
            process_startup(peer_argv(peer, ice_url), trials, dir / "peer_ice").text().c_str());
        std::printf(
            "  process start -> sound, HTTP file: orvane play %s\n",
            process_startup({bin, "play", http.url()}, trials, dir / "p_http").text().c_str());
        std::printf(
            "                                     %-11s %s\n", peer.c_str(),
            process_startup(peer_argv(peer, http.url()), trials, dir / "peer_http").text().c_str());
    }
    for (bool clock_device : {false, true}) {
        if (part != 0 && part != 2) break;
        std::printf("\n2%s. %d s of steady playback of the Icecast mount, side by side, %s\n",
                    clock_device ? "b" : "a", seconds,
                    clock_device ? "on ALSA's null device (players keep time themselves)"
                                 : "on the paced device");
        auto usage = steady_usage({{bin, "play", ice_url}, peer_argv(peer, ice_url)}, seconds,
                                  dir / (clock_device ? "steady-null" : "steady"), clock_device);
        const char* names[] = {"orvane play", peer.c_str()};
        for (size_t i = 0; i < usage.size(); ++i)
            std::printf(
                "  %-11s CPU %5.2f %% of one core   peak memory (VmHWM) %6.1f MB   underruns "
                "%s%s\n",
                names[i], usage[i].cpu_percent, usage[i].peak_mb,
                clock_device ? "n/a" : std::to_string(usage[i].stalls).c_str(),
                usage[i].stalls_at.c_str());
        for (size_t i = 0; i < usage.size(); ++i)
            std::printf("  %-11s by thread: %s\n", names[i], usage[i].by_thread.c_str());
        for (size_t i = 0; i < usage.size(); ++i)
            std::printf("  %-11s wake-ups: %s\n", names[i], usage[i].wakeups.c_str());
        if (usage.size() == 2 && usage[1].cpu_percent > 0)
            std::printf("  CPU ratio orvane/%s: %.2f\n", peer.c_str(),
                        usage[0].cpu_percent / usage[1].cpu_percent);
    }
    if (part == 0 || part == 3) {
        std::printf("\n3. 20 station switches in a row (Icecast /a440 <-> /b880, cross-fade on)\n");
        auto sw = engine_switches({ice_url, ice.url("/b880")}, 20, dir / "switch");
        std::printf(
            "  Playing reports %d/20, errors %d, underruns %zu, longest silent gap %.0f ms\n",
            sw.done, sw.errors, sw.stalls, sw.longest_silence_ms);
        if (sw.longest_silence_ms > 0) {
            std::printf("  the longest gap reached the device at +%.0f ms; Play sent at +",
                        sw.gap_at_ms);
            for (double t : sw.switch_at_ms) std::printf("%.0f ", t);
            std::printf("ms\n");
        }
    }
    if (part == 4) {
        std::printf("\n4. live HLS on loopback (AAC in MPEG-TS, 2 s segments, sliding window)\n");
        LiveHls hls(dir / "hls");
        auto e = engine_startup(hls.url(), trials, dir / "e_hls");
        std::printf("  orvane engine                      Playing: %s\n",
                    e.to_playing.text().c_str());
        std::printf("  orvane engine                      sound:   %s\n",
                    e.to_sound.text().c_str());
        std::printf(
            "  process start -> sound:            orvane play %s\n",
            process_startup({bin, "play", hls.url()}, trials, dir / "p_hls").text().c_str());
        std::printf(
            "                                     %-11s %s\n", peer.c_str(),
            process_startup(peer_argv(peer, hls.url()), trials, dir / "peer_hls").text().c_str());
        auto usage = steady_usage({{bin, "play", hls.url()}, peer_argv(peer, hls.url())}, seconds,
                                  dir / "steady_hls");
        const char* names[] = {"orvane play", peer.c_str()};
        for (size_t i = 0; i < usage.size(); ++i)
            std::printf(
                "  %-11s CPU %5.2f %% of one core   peak memory (VmHWM) %6.1f MB   underruns %zu\n",
                names[i], usage[i].cpu_percent, usage[i].peak_mb, usage[i].stalls);
    }
    if (part == 5) {
        std::printf("\n5. soak: %d min of the Icecast mount side by side, VmRSS every 30 s\n",
                    soak_minutes);
        auto runs =
            soak({{bin, "play", ice_url}, peer_argv(peer, ice_url)}, soak_minutes, dir / "soak");
        const char* names[] = {"orvane play", peer.c_str()};
        for (size_t i = 0; i < runs.size(); ++i) {
            std::printf("  %-11s slope after the first minute %+.3f MB/hour; MB:", names[i],
                        runs[i].slope_mb_per_hour());
            for (auto [t, mb] : runs[i].samples) std::printf(" %.2f", mb);
            std::printf("\n");
        }
    }
    if (part == 6) {
        std::printf(
            "\n6. Icecast killed and started again 0.5 s later, all three on /a440 (%d s after)\n",
            std::min(seconds, 20));
        restart_stage(ice, ice_url, peer, 500ms, std::chrono::seconds(std::min(seconds, 20)),
                      dir / "restart");
    }
    if (part == 7) {
        std::printf(
            "\n7. station leveling: %d s of pink noise at -30 LUFS (MP3, 44.1 kHz stereo) side by "
            "side on ALSA's null device\n",
            seconds);
        leveling_stage(ice, peer, seconds, dir / "leveling");
    }
    std::printf("\nload average at the end: %s\n", load_average().c_str());
    return 0;
}
