// Decodes the full directory dump and ingests it into an empty cache, then
// ingests it again (every row an update). Prints one "key value" line per
// figure so bench/catalog.sh can collect them.
//
//   bench_catalog <stations.json.gz> <empty-or-missing.db>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/catalog/cache.hpp"
#include "core/catalog/station.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed wall time in fractional milliseconds. The steady clock cannot jump when the system time
// is adjusted, so a difference is never negative.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the process (user + system): steadier than wall time on a
// busy machine.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A timeval splits the time into whole seconds and microseconds: 1 s and 250000 us give 1000.0
    // + 250.0 = 1250.0 ms.
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// ru_maxrss is a high-water mark, so later calls can return the same or more but never less, even
// after memory is freed. Linux counts it in KiB, hence the division to get MiB.
long peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The dump unpacked by gzip (outside the timed part).
std::string gunzip(const std::string& path) {
    std::string cmd = "gzip -dc '" + path + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane::catalog;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <stations.json.gz> <new.db>\n", argv[0]);
        return 2;
    }
    std::string json = gunzip(argv[1]);
    // gunzip returns an empty string when the pipe cannot be opened, and also when gzip writes
    // nothing, as for a missing file.
    if (json.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("input_mb %.1f\n", static_cast<double>(json.size()) / 1e6);
    // Read after unpacking, so the JSON text is already in this baseline; the rise to peak_rss_mb
    // comes from decoding and the first ingest.
    std::printf("rss_before_mb %ld\n", peak_rss_mb());

    // These two starting points serve both the decode figures and the combined decode and ingest
    // totals.
    auto start = Clock::now();
    double cpu_start = cpu_ms();
    auto stations = decode_stations(json);
    double decode_ms = ms_since(start);
    double decode_cpu = cpu_ms() - cpu_start;
    if (!stations) {
        std::fprintf(stderr, "decode: %s\n", stations.error().message.c_str());
        return 1;
    }
    // Started before the open, so ingest_ms includes opening the database as well as the upsert.
    auto ingest_start = Clock::now();
    auto cache = Cache::open(argv[2]);
    if (!cache) {
        std::fprintf(stderr, "open: %s\n", cache.error().message.c_str());
        return 1;
    }
    if (auto r = cache->upsert(*stations); !r) {
        std::fprintf(stderr, "ingest: %s\n", r.error().message.c_str());
        return 1;
    }
    double ingest_ms = ms_since(ingest_start);
    double total_ms = ms_since(start);
    double total_cpu = cpu_ms() - cpu_start;
    std::printf("stations %zu\n", stations->size());
    std::printf("decode_ms %.0f\n", decode_ms);
    std::printf("ingest_ms %.0f\n", ingest_ms);
    std::printf("decode_ingest_ms %.0f\n", total_ms);
    std::printf("decode_cpu_ms %.0f\n", decode_cpu);
    std::printf("decode_ingest_cpu_ms %.0f\n", total_cpu);
    std::printf("peak_rss_mb %ld\n", peak_rss_mb());

    // The cache is already open and the stations decoded, so these figures cover the upsert alone,
    // unlike ingest_ms.
    auto again = Clock::now();
    double again_cpu = cpu_ms();
    if (auto r = cache->upsert(*stations); !r) {
        std::fprintf(stderr, "second ingest: %s\n", r.error().message.c_str());
        return 1;
    }
    std::printf("second_ingest_ms %.0f\n", ms_since(again));
    std::printf("second_ingest_cpu_ms %.0f\n", cpu_ms() - again_cpu);
    return 0;
}
