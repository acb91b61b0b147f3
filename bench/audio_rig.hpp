#pragma once
// What the audio benchmarks share: the paced recording device, the null
// device that keeps time by the player's own clock, and readings of a
// process's CPU time and memory.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tone.hpp"

namespace orvane::bench {

namespace tone = orvane::testing::tone;
using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;
constexpr double kSilence = 0.001;  // below this a sample counts as silent

inline int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A recording "device": an ALSA configuration whose default PCM converts to
// 48 kHz stereo float and pipes into the pacer.
class PacedDevice {
public:
    explicit PacedDevice(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        const auto pacer = std::filesystem::path(ORVANE_SOURCE_DIR) / "bench" / "pcm_pacer.py";
        std::ofstream out(config());
        out << "pcm.!default {\n  type plug\n  slave {\n    pcm {\n      type file\n"
            << "      slave.pcm { type null }\n"
            << "      file \"| exec python3 " << pacer.string() << " " << kRate * kChannels * 4
            << " " << raw().string() << " " << times().string() << "\"\n"
            << "      format \"raw\"\n    }\n    format FLOAT_LE\n    rate " << kRate
            << "\n    channels " << kChannels << "\n  }\n}\n";
    }
    std::filesystem::path config() const { return dir_ / "alsa.conf"; }
    std::filesystem::path raw() const { return dir_ / "device.raw"; }
    std::filesystem::path times() const { return dir_ / "device.times"; }

    // Left channel of everything played so far.
    std::vector<float> left() const {
        const std::string bytes = slurp(raw());
        std::vector<float> all(bytes.size() / 4);
        std::memcpy(all.data(), bytes.data(), all.size() * 4);
        return tone::channel(all, kChannels);
    }

    struct Stamps {
        std::vector<std::pair<int64_t, int64_t>> reads;  // byte offset, arrival ns
        std::vector<std::pair<int64_t, double>> stalls;  // when, how late (ms)
        std::vector<std::string> notes;                  // anything else the pacer said
    };
    Stamps stamps() const {
        Stamps s;
        std::istringstream in(slurp(times()));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (first == "stall") {
                int64_t at = 0;
                double ms = 0;
                words >> at >> ms;
                s.stalls.emplace_back(at, ms);
            } else if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))) {
                int64_t at = 0;
                words >> at;
                s.reads.emplace_back(std::stoll(first), at);
            } else if (!line.empty()) {
                s.notes.push_back(line);
            }
        }
        return s;
    }

    // When the left-channel sample `frame` reached the device.
    static int64_t arrival(const Stamps& s, size_t frame) {
        const int64_t byte = static_cast<int64_t>(frame) * kChannels * 4;
        auto it = std::upper_bound(s.reads.begin(), s.reads.end(), std::make_pair(byte, INT64_MAX));
        return it == s.reads.begin() ? 0 : std::prev(it)->second;
    }

    // First frame at or after a moment that is not silent; nullopt if none.
    std::optional<int64_t> first_sound_after(int64_t t0) const {
        const auto s = stamps();
        const auto l = left();
        for (size_t i = 0; i < l.size(); ++i)
            if (std::fabs(l[i]) > kSilence && arrival(s, i) >= t0) return arrival(s, i) - t0;
        return std::nullopt;
    }

private:
    std::filesystem::path dir_;
};

struct Stats {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    std::string text() const {
        if (ms.empty()) return "n/a";
        auto v = ms;
        std::sort(v.begin(), v.end());
        char buf[96];
        std::snprintf(buf, sizeof buf, "median %6.0f ms  (min %4.0f, max %4.0f, n=%zu)",
                      v[v.size() / 2], v.front(), v.back(), v.size());
        return buf;
    }
};

inline double cpu_seconds(int pid) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    // utime and stime are fields 14 and 15; the name (field 2) has no blanks here.
    long long utime = 0, stime = 0;
    for (int i = 1; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A memory figure of /proc/PID/status ("VmHWM", "VmRSS") in MB, or -1.
inline double status_mb(int pid, const std::string& field) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

// ALSA's null device behind a converter to 48 kHz stereo float: it takes
// everything at once and never makes a writer wait, so each player keeps
// time by its own clock and wakes about as a sound card would make it (once
// a period). The paced device's one-page pipe instead wakes any writer once
// per 4 KB, about 94 times a second, whatever the player does.
inline std::filesystem::path write_clock_device(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const auto path = dir / "alsa.conf";
    std::ofstream out(path);
    out << "pcm.!default {\n  type plug\n  slave {\n    pcm { type null }\n    format FLOAT_LE\n   "
           " rate "
        << kRate << "\n    channels " << kChannels << "\n  }\n}\n";
    return path;
}

}  // namespace orvane::bench
