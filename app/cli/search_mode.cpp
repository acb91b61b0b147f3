#include "app/cli/search_mode.hpp"

#include <cstdio>
#include <string>

#include "app/cli/report.hpp"
#include "core/catalog/api.hpp"
#include "core/catalog/catalog.hpp"
#include "core/paths/paths.hpp"

namespace orvane::cli {

namespace {

// Result lines go out in blocks: one write per line would cost a system
// call each, and one string of the whole cache would hold every line at once.
class LinePrinter {
public:
    ~LinePrinter() { flush(); }
    void print(const catalog::Station& s) {
        append_result_line(out_, s);
        if (out_.size() >= kBlock) flush();
    }
    void flush() {
        std::fwrite(out_.data(), 1, out_.size(), stdout);
        out_.clear();
    }

private:
    static constexpr size_t kBlock = 64 * 1024;
    std::string out_;
};

void print_stations(const std::vector<catalog::Station>& stations) {
    LinePrinter printer;
    for (const auto& s : stations) printer.print(s);
}

catalog::SearchQuery query_of(const Cli& cli) {
    catalog::SearchQuery q;
    q.name = cli.name;
    q.countrycode = cli.country;
    q.tag = cli.tag;
    q.bitrate_min = cli.bitrate_min;
    return q;
}

}  // namespace

Result<void> run_search_mode(const Cli& cli) {
    auto dir = paths::ensure_data_dir();
    if (!dir) return dir.error();
    auto cache = catalog::Cache::open(*dir / paths::kStationsDb);
    if (!cache) return cache.error();
    auto health = catalog::Health::load(*dir / paths::kHealthFile);
    catalog::Catalog catalog(std::move(*cache), std::move(health));

    if (cli.offline) {
        LinePrinter printer;
        return catalog.each_offline(cli.name.value_or(""),
                                    [&](const catalog::Station& s) { printer.print(s); });
    }

    auto base_url = catalog::resolve_mirror();
    if (!base_url) return base_url.error();
    auto client = catalog::RadioBrowser::with_base_url(std::move(*base_url));
    auto stations = client.search(query_of(cli));
    if (!stations) return stations.error();
    if (auto r = catalog.ingest(*stations); !r) return r;
    print_stations(*stations);
    std::string summary = summary_line(stations->size(), *dir);
    std::fwrite(summary.data(), 1, summary.size(), stdout);
    return {};
}

}  // namespace orvane::cli
