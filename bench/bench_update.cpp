// Speed of the update function at full scale: a SearchResults message with
// every station of the directory dump, CycleSort through all four orders, and
// the per-frame SelectNext and Tick.
//
//   bench_update /path/to/stations-55k.json.gz
//
// Targets: SearchResults and each CycleSort at most 60 ms; SelectNext and Tick
// at most 50 us each whatever the row count.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/tui/message.hpp"
#include "app/tui/model.hpp"
#include "app/tui/update.hpp"

namespace {

using namespace orvane::tui;
using Clock = std::chrono::steady_clock;

std::string gunzip(const std::string& path) {
    std::string cmd = "gzip -dc -- '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

std::string text_of(const nlohmann::json& s, const char* key) {
    auto it = s.find(key);
    return it != s.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<model::StationRow> load_rows(const std::string& path) {
    auto json = nlohmann::json::parse(gunzip(path), nullptr, false);
    std::vector<model::StationRow> rows;
    if (!json.is_array()) return rows;
    rows.reserve(json.size());
    for (const auto& s : json) {
        model::StationRow r;
        r.uuid = text_of(s, "stationuuid");
        r.name = text_of(s, "name");
        r.url = text_of(s, "url_resolved");
        r.country = text_of(s, "countrycode");
        r.tags = text_of(s, "tags");
        r.codec = text_of(s, "codec");
        auto b = s.find("bitrate");
        if (b != s.end() && b->is_number_unsigned()) r.bitrate = b->get<uint32_t>();
        rows.push_back(std::move(r));
    }
    return rows;
}

// Wall and CPU time of this thread. The machine is shared, so wall time
// includes waiting for a core; CPU time is what the work itself costs.
struct Stamp {
    Clock::time_point wall;
    double cpu_ms;
};

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Stamp stamp() { return {Clock::now(), thread_cpu_ms()}; }

struct Best {
    double wall_ms = 1e300;
    double cpu_ms = 1e300;
    void add(const Stamp& start) {
        Stamp end = stamp();
        wall_ms = std::min(
            wall_ms, std::chrono::duration<double, std::milli>(end.wall - start.wall).count());
        cpu_ms = std::min(cpu_ms, end.cpu_ms - start.cpu_ms);
    }
};

bool report(const char* what, const Best& b, double limit_ms) {
    bool ok = b.cpu_ms <= limit_ms;
    std::printf("%-26s cpu %8.2f ms  wall %8.2f ms  (limit %g ms)%s\n", what, b.cpu_ms, b.wall_ms,
                limit_ms, ok ? "" : "  TOO SLOW");
    return ok;
}

// Mean and 99th percentile wall time of single calls, in microseconds, and the
// mean CPU time per call.
template <class F>
bool per_call(const char* what, int count, F call) {
    std::vector<double> us(static_cast<size_t>(count));
    double cpu_start = thread_cpu_ms();
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        call(i);
        us[static_cast<size_t>(i)] =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    double cpu_mean_us = (thread_cpu_ms() - cpu_start) * 1e3 / count;
    double mean = 0;
    for (double v : us) mean += v;
    mean /= count;
    std::sort(us.begin(), us.end());
    double p99 = us[us.size() * 99 / 100];
    bool ok = cpu_mean_us <= 50 && p99 <= 50;
    std::printf(
        "%-26s cpu %8.3f us  wall mean %8.3f us  p99 %8.3f us  max %8.1f us  "
        "(limit 50 us)%s\n",
        what, cpu_mean_us, mean, p99, us.back(), ok ? "" : "  TOO SLOW");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s stations-55k.json.gz\n", argv[0]);
        return 2;
    }
    std::vector<model::StationRow> rows = load_rows(argv[1]);
    if (rows.empty()) {
        std::fprintf(stderr, "no stations read from %s\n", argv[1]);
        return 1;
    }
    std::printf("rows: %zu\n", rows.size());

    auto now = [] { return Clock::now(); };
    auto fresh_model = [] {
        return model::Model(theme::Theme(), theme::Tier::Truecolor, theme::Glyphs::unicode(true));
    };
    const char* steps[] = {"SearchResults (all rows)", "CycleSort -> name", "CycleSort -> country",
                           "CycleSort -> bitrate", "CycleSort -> default"};
    Best best[5];
    constexpr int repeats = 5;  // best of several runs: the machine is shared
    for (int rep = 0; rep < repeats; ++rep) {
        model::Model m = fresh_model();
        message::Msg results = message::msg::SearchResults{rows};
        Stamp start = stamp();
        update::update(m, std::move(results), now);
        best[0].add(start);
        for (int k = 1; k < 5; ++k) {
            start = stamp();
            update::update(m, message::msg::CycleSort{}, now);
            best[k].add(start);
        }
    }
    bool ok = true;
    for (int k = 0; k < 5; ++k) ok &= report(steps[k], best[k], 60);

    model::Model m = fresh_model();
    update::update(m, message::msg::SearchResults{rows}, now);
    ok &= per_call("SelectNext", 100000,
                   [&](int) { update::update(m, message::msg::SelectNext{}, now); });
    auto t0 = Clock::now();
    ok &= per_call("Tick (idle)", 100000, [&](int i) {
        update::update(m, message::msg::Tick{t0 + std::chrono::milliseconds(i)}, now);
    });
    // A tick that ends the debounce also builds the search request.
    m.browse.query = "jazz";
    m.browse.filters.countries = {"DE", "AT"};
    ok &= per_call("Tick (search due)", 10000, [&](int) {
        m.browse.last_edit = t0;
        update::update(m, message::msg::Tick{t0 + std::chrono::seconds(1)}, now);
    });
    return ok ? 0 : 1;
}
