/*
 * Defines the add, remove, import and export subcommands and carries them out on the data folder.
 * Parsing fills one prepared StationCommand per subcommand in shared storage, and the function
 * handed back to the caller picks the one that was given. run_station_command then dispatches on
 * its kind. Each command checks what it can before open_data loads the catalog, and prints its
 * result only after its changes or its file have been written without error.
 */
#include "app/cli/station_commands.hpp"

#include <CLI/CLI.hpp>
#include <memory>

#include "app/cli/report.hpp"
#include "core/catalog/catalog.hpp"
#include "core/catalog/own_station.hpp"
#include "core/catalog/station_import.hpp"
#include "core/catalog/station_list_io.hpp"
#include "core/paths/paths.hpp"
#include "core/text/text.hpp"
#include "core/util/file.hpp"

namespace orvane::cli {

namespace {

namespace fs = std::filesystem;
using catalog::ImportOutcome;

// What the parser fills in, kept alive as long as `app`.
struct Parsed {
    // Each command starts with its kind already set, so the parser only has to fill in the target
    // and the options. Tags are collected apart because the option may be repeated, and are joined
    // once parsing is done.
    StationCommand add{StationCommand::Kind::Add};
    std::vector<std::string> tags;
    StationCommand remove{StationCommand::Kind::Remove};
    StationCommand import{StationCommand::Kind::Import};
    StationCommand exported{StationCommand::Kind::Export};
};

Result<void> print(std::string_view text) {
    if (int failed = write_stdout(text)) return write_error(failed);
    return {};
}

// The folder stays beside the catalog because saving needs it again to form the paths of the list
// files.
struct Data {
    fs::path dir;
    catalog::Catalog catalog;
};

// Creating the folder or opening the cache can fail and ends the command here. The favorites,
// history and blacklist are loaded along with the cache, so the catalog has its lists before a
// command changes it.
Result<Data> open_data() {
    ORVANE_TRY_ASSIGN(fs::path dir, paths::ensure_data_dir());
    ORVANE_TRY_ASSIGN(catalog::Cache cache, catalog::Cache::open(dir / paths::kStationsDb));
    auto health = catalog::Health::load(dir / paths::kHealthFile);
    return Data{dir, catalog::Catalog::load(std::move(cache), std::move(health),
                                            dir / paths::kFavoritesFile, dir / paths::kHistoryFile,
                                            dir / paths::kBlacklistFile)};
}

// The paths must match those given to Catalog::load in open_data, in the same order, or one list
// would be written over another.
Result<void> save_lists(const Data& d) {
    return d.catalog.save_state(d.dir / paths::kFavoritesFile, d.dir / paths::kHistoryFile,
                                d.dir / paths::kBlacklistFile);
}

// The station is built before the data folder is opened, so input that make_own_station refuses
// changes nothing there. The address comes from the command's target, as the parser stores the URL
// there and not in the station input.
Result<void> add(const StationCommand& c) {
    catalog::OwnStationInput input = c.station;
    input.url = c.target;
    auto station = catalog::make_own_station(input, catalog::new_station_id());
    if (!station) return Error("cannot add the station: " + station.error().message);
    ORVANE_TRY_ASSIGN(Data d, open_data());
    ORVANE_TRY(d.catalog.add_own(*station));
    return print("added " + station->stationuuid + " " + text::sanitize(station->name) + "\n");
}

Result<void> remove(const StationCommand& c) {
    ORVANE_TRY_ASSIGN(Data d, open_data());
    ORVANE_TRY_ASSIGN(bool removed, d.catalog.remove_own(c.target));
    // The shortened, cleaned id is for messages only; both lookups use the full target. An
    // argument of 200 bytes is shown by its first 64.
    std::string id = text::sanitize(c.target.substr(0, 64));
    // A false result is no failure of the cache: nothing was removed. The second lookup only
    // decides which message fits, a station that is known but not the user's own, or an unknown
    // id.
    if (!removed) {
        ORVANE_TRY_ASSIGN(auto found, d.catalog.station_by_uuid(c.target));
        if (found) return Error(id + " is a directory station: only your own stations are removed");
        return Error("no station of your own has the id " + id);
    }
    // The lists are saved only after a removal took place, and an error in saving is returned in
    // place of the "removed" line.
    ORVANE_TRY(save_lists(d));
    return print("removed " + id + "\n");
}

// The words share a width of seven characters, "added" being padded with two spaces, so the line
// numbers after them start in the same column. Skipped leaves the switch and takes the final
// return.
std::string_view kind_word(ImportOutcome::Kind kind) {
    switch (kind) {
        case ImportOutcome::Kind::Added: return "added  ";
        case ImportOutcome::Kind::Matched: return "matched";
        case ImportOutcome::Kind::Skipped: break;
    }
    return "skipped";
}

// "added   line 3: Name <url>", with the reason after a dash.
std::string outcome_line(const ImportOutcome& o) {
    std::string line = std::string(kind_word(o.kind)) + " line " + std::to_string(o.line) + ": ";
    if (!o.name.empty()) line += text::sanitize(o.name) + " ";
    line += "<" + text::sanitize(o.url) + ">";
    if (!o.reason.empty()) line += " — " + o.reason;
    return line + "\n";
}

// Puts the file name before the message, since the reader and the planner are given the contents
// and not the path.
Error in_file(const fs::path& file, const Error& e) {
    return Error(file.string() + ": " + e.message);
}

Result<catalog::ListFormat> format_of(const fs::path& file) {
    auto format = catalog::list_format_of(file);
    if (!format)
        return Error(file.string() +
                     ": unknown list format (the name must end in .m3u, .m3u8, .pls, .xspf or "
                     ".csv)");
    return *format;
}

// The file is read and parsed in full before the data folder is opened, so an unknown format, an
// unreadable file or an empty list ends the command without touching the catalog. Planning then
// comes before applying: plan_import decides the outcome of the entries, and a plan that fails is
// never applied.
Result<void> import(const StationCommand& c) {
    fs::path file = c.target;
    ORVANE_TRY_ASSIGN(catalog::ListFormat format, format_of(file));
    ORVANE_TRY_ASSIGN(std::string body, catalog::read_list_file(file));
    auto entries = catalog::read_station_list(format, body);
    if (!entries) return in_file(file, entries.error());
    if (entries->empty()) return Error(file.string() + ": no stations in the file");

    ORVANE_TRY_ASSIGN(Data d, open_data());
    ORVANE_TRY_ASSIGN(catalog::UrlIndex known, d.catalog.cache().url_index());
    // new_station_id is passed as a function, not called here, so the planner can ask for a
    // separate id for each station it adds.
    auto plan =
        catalog::plan_import(*entries, known, d.catalog.favorites(), catalog::new_station_id);
    if (!plan) return in_file(file, plan.error());
    ORVANE_TRY(d.catalog.apply_import(*plan, d.dir / paths::kFavoritesFile));

    // Indexed by the numeric value of the outcome's kind, so the enum must keep Added at 0,
    // Matched at 1 and Skipped at 2 for the totals below to carry the right words. Outcomes of
    // added, matched, added give "3 entries: 2 added, 1 matched, 0 skipped".
    size_t counts[3] = {0, 0, 0};
    std::string out;
    for (const ImportOutcome& o : plan->outcomes) {
        ++counts[static_cast<size_t>(o.kind)];
        out += outcome_line(o);
    }
    out += std::to_string(plan->outcomes.size()) + " entries: " + std::to_string(counts[0]) +
           " added, " + std::to_string(counts[1]) + " matched, " + std::to_string(counts[2]) +
           " skipped\n";
    return print(out);
}

// The format and the existing-file check come first, so a refused export never opens the catalog.
Result<void> export_favorites(const StationCommand& c) {
    fs::path file = c.target;
    ORVANE_TRY_ASSIGN(catalog::ListFormat format, format_of(file));
    std::error_code ec;
    // This form of exists reports trouble through ec instead of throwing.
    if (!c.force && fs::exists(file, ec))
        return Error(file.string() + " exists already (--force replaces it)");
    ORVANE_TRY_ASSIGN(Data d, open_data());
    ORVANE_TRY_ASSIGN(std::vector<catalog::ListEntry> entries, d.catalog.favorite_entries());
    // The favorites are read before the target is written, so a failed read leaves a file being
    // replaced as it was.
    ORVANE_TRY(write_file_atomic(file, catalog::write_station_list(format, entries)));
    return print("exported " + std::to_string(entries.size()) + " favorites to " +
                 text::sanitize(file.string()) + "\n");
}

}  // namespace

// The options keep references into the shared Parsed, and the returned function holds the pointer
// that keeps it alive. The caller must therefore hold on to that function until the line is
// parsed, and call it while `app`, which owns the subcommands, still exists.
std::function<std::optional<StationCommand>()> add_station_subcommands(CLI::App& app) {
    auto p = std::make_shared<Parsed>();
    auto* add = app.add_subcommand("add", "add a station of your own (it gets a new id)");
    add->add_option("url", p->add.target, "the stream's http:// or https:// address")
        ->required()
        ->type_name("<URL>");
    add->add_option("--name", p->add.station.name, "its name")->required()->type_name("<NAME>");
    add->add_option("--country", p->add.station.countrycode, "its country code (DE)")
        ->type_name("<COUNTRY>");
    add->add_option("--tag", p->tags, "a tag; repeat for more")->type_name("<TAG>");
    add->add_option("--codec", p->add.station.codec, "its codec (MP3, AAC, OGG)")
        ->type_name("<CODEC>");

    auto* remove = app.add_subcommand("remove", "remove a station of your own");
    remove->add_option("id", p->remove.target, "the station's id")->required()->type_name("<ID>");

    auto* import = app.add_subcommand(
        "import", "add the stations of a .m3u, .m3u8, .pls, .xspf or .csv file to the favorites");
    import->add_option("file", p->import.target)->required()->type_name("<FILE>");

    auto* exported = app.add_subcommand(
        "export", "write the favorites to a .m3u, .m3u8, .pls, .xspf or .csv file");
    exported->add_option("file", p->exported.target)->required()->type_name("<FILE>");
    exported->add_flag("--force", p->exported.force, "replace the file when it exists");

    return [p, add, remove, import, exported]() -> std::optional<StationCommand> {
        if (add->parsed()) {
            // Works on a copy, so calling the function again does not append the tags a second
            // time. `--tag jazz --tag blues` gives "jazz,blues", with no comma before the first.
            StationCommand c = p->add;
            for (const std::string& tag : p->tags)
                c.station.tags += (c.station.tags.empty() ? "" : ",") + tag;
            return c;
        }
        if (remove->parsed()) return p->remove;
        if (import->parsed()) return p->import;
        if (exported->parsed()) return p->exported;
        // No station subcommand was given, which leaves Cli::stations empty and the choice to the
        // other modes.
        return std::nullopt;
    };
}

Result<void> run_station_command(const StationCommand& c) {
    switch (c.kind) {
        case StationCommand::Kind::Add: return add(c);
        case StationCommand::Kind::Remove: return remove(c);
        case StationCommand::Kind::Import: return import(c);
        case StationCommand::Kind::Export: return export_favorites(c);
    }
    return {};
}

}  // namespace orvane::cli
