#include "app/cli/search_mode.hpp"

#include <cstdio>
#include <string>

#include "app/cli/report.hpp"
#include "core/catalog/api.hpp"
#include "core/catalog/catalog.hpp"
#include "core/paths/paths.hpp"

namespace orvane::cli {

namespace {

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
    ORVANE_TRY_ASSIGN(std::filesystem::path dir, paths::ensure_data_dir());
    ORVANE_TRY_ASSIGN(catalog::Cache cache, catalog::Cache::open(dir / paths::kStationsDb));
    auto health = catalog::Health::load(dir / paths::kHealthFile);
    catalog::Catalog catalog(std::move(cache), std::move(health));

    if (cli.offline) {
        // The rows are turned into lines as they are read, without holding
        // the stations; the lines go out only once the whole listing has
        // been read, so a read that fails part-way prints just the error.
        std::string out;
        ORVANE_TRY(catalog.each_offline(
            cli.name.value_or(""), [&](const catalog::Station& s) { append_result_line(out, s); }));
        return print_stdout(out);
    }

    auto directory = catalog::Directory::from_environment();
    ORVANE_TRY_ASSIGN(std::vector<catalog::Station> stations, directory.search(query_of(cli)));
    ORVANE_TRY(catalog.ingest(stations));
    std::string out;
    for (const auto& s : stations) append_result_line(out, s);
    out += summary_line(stations.size(), dir);
    return print_stdout(out);
}

}  // namespace orvane::cli
