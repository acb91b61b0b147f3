#pragma once
// The TOML forms of the model's configurable values, for the configuration
// file: StatusFilter and SpectrumStyle as their names, BrowseFilters as the
// "filters" table.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "app/tui/model.hpp"
#include "core/util/result.hpp"

namespace orvane::tui::model {

// The entries of the "filters" table as (key, TOML value text), in the
// written order "status", "countries", "tags", "codecs", "bitrate_min",
// "hide_unplayable"; empty lists and an absent bitrate_min are left out.
// (A toml::table would sort its keys, hence the ordered list.)
std::vector<std::pair<std::string_view, std::string>> to_toml_entries(const BrowseFilters& f);

// Reads a "filters" table. Every key may be missing (its default is used) and
// unknown keys are ignored; a wrong type or an unknown status name is an
// error whose one-line message names the key.
Result<BrowseFilters> filters_from_toml(const toml::node& node);

}  // namespace orvane::tui::model
