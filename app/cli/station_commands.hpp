#pragma once
// The commands that change the station list from the shell: add and remove
// an own station, import a list file into the favorites, export the
// favorites to one.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/own_station.hpp"
#include "core/util/result.hpp"

namespace CLI {
class App;
}

namespace orvane::cli {

struct StationCommand {
    enum class Kind { Add, Remove, Import, Export };
    Kind kind = Kind::Add;
    std::string target;                // the URL, the id or the file
    catalog::OwnStationInput station;  // add: name, country, tags (joined by commas), codec
    bool force = false;                // export: replace an existing file

    bool operator==(const StationCommand&) const = default;
};

// Adds the add, remove, import and export subcommands to `app`; the function
// returned tells, once `app` has parsed a line, which one was given.
std::function<std::optional<StationCommand>()> add_station_subcommands(CLI::App& app);

// Runs one command on the data folder, printing what it did.
Result<void> run_station_command(const StationCommand& command);

}  // namespace orvane::cli
