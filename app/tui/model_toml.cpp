/*
 * Converts the filter selections to TOML value texts and back. Writing goes field by field through
 * one formatter, giving text that holds values only, with each key kept beside it. Reading starts
 * from defaults and overwrites a field only once its node has passed the type check. The first
 * failure ends the read and its error is passed up, so a caller gets either a full set of filters
 * or none.
 */
#include "app/tui/model_toml.hpp"

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

namespace orvane::tui::model {

namespace {

toml::array to_array(const std::vector<std::string>& values) {
    toml::array out;
    for (const std::string& v : values) out.push_back(v);
    return out;
}

std::string format(const toml::node& value) {
    std::ostringstream out;
    // Basic (double-quoted) strings throughout, as most TOML files are written.
    constexpr auto flags =
        toml::toml_formatter::default_flags & ~toml::format_flags::allow_literal_strings;
    out << toml::toml_formatter{value, flags};
    return out.str();
}

Error type_error(std::string_view key, std::string_view expected) {
    return Error("invalid type for `" + std::string(key) + "` in filters: expected " +
                 std::string(expected));
}

// Order and duplicates are kept as found; order matters because `to_query` sends only the first
// entry. An empty array gives an empty list, while a single non-string element rejects the whole
// array.
Result<std::vector<std::string>> read_strings(const toml::node& node, std::string_view key) {
    const toml::array* arr = node.as_array();
    if (arr == nullptr) return type_error(key, "an array of strings");
    std::vector<std::string> out;
    out.reserve(arr->size());
    for (const toml::node& item : *arr) {
        const auto* s = item.as_string();
        if (s == nullptr) return type_error(key, "an array of strings");
        out.push_back(s->get());
    }
    return out;
}

Result<uint32_t> read_u32(const toml::node& node, std::string_view key) {
    const auto* i = node.as_integer();
    // The null test must come first, since the others dereference `i`. TOML integers are signed
    // 64-bit, so the range is checked before narrowing: -1 and 4294967296 are refused here, where
    // the cast would wrap them to 4294967295 and 0.
    if (i == nullptr || i->get() < 0 || i->get() > std::numeric_limits<uint32_t>::max())
        return type_error(key, "an integer from 0 to 4294967295");
    return static_cast<uint32_t>(i->get());
}

// Reads one of the three list keys into `out` when present.
Result<void> read_list_key(const toml::table& t, std::string_view key,
                           std::vector<std::string>& out) {
    const toml::node* node = t.get(key);
    // A missing key counts as success and leaves `out` untouched.
    if (node == nullptr) return {};
    auto values = read_strings(*node, key);
    if (!values) return values.error();
    out = std::move(values).value();
    return {};
}

}  // namespace

std::vector<std::pair<std::string_view, std::string>> to_toml_entries(const BrowseFilters& f) {
    std::vector<std::pair<std::string_view, std::string>> out;
    out.emplace_back("status", format(toml::value<std::string>(std::string(to_name(f.status)))));
    if (!f.countries.empty()) out.emplace_back("countries", format(to_array(f.countries)));
    if (!f.tags.empty()) out.emplace_back("tags", format(to_array(f.tags)));
    if (!f.codecs.empty()) out.emplace_back("codecs", format(to_array(f.codecs)));
    // Tests presence, not value: a minimum of 0 is still written, and widening to int64_t keeps
    // every uint32_t value intact.
    if (f.bitrate_min)
        out.emplace_back("bitrate_min", format(toml::value<int64_t>(*f.bitrate_min)));
    out.emplace_back("hide_unplayable", format(toml::value<bool>(f.hide_unplayable)));
    return out;
}

Result<BrowseFilters> filters_from_toml(const toml::node& node) {
    const toml::table* t = node.as_table();
    if (t == nullptr) return Error("invalid type for `filters`: expected a table");
    BrowseFilters f;
    if (const toml::node* n = t->get("status")) {
        const auto* s = n->as_string();
        if (s == nullptr) return type_error("status", "a string");
        auto status = status_filter_from_name(s->get());
        if (!status) return status.error();
        f.status = *status;
    }
    // The pointers refer to the lists inside the local `f`, so each successful read fills the
    // result directly.
    for (auto [key, list] : {std::pair{"countries", &f.countries}, std::pair{"tags", &f.tags},
                             std::pair{"codecs", &f.codecs}}) {
        if (auto read = read_list_key(*t, key, *list); !read) return read.error();
    }
    if (const toml::node* n = t->get("bitrate_min")) {
        auto v = read_u32(*n, "bitrate_min");
        if (!v) return v.error();
        f.bitrate_min = *v;
    }
    if (const toml::node* n = t->get("hide_unplayable")) {
        const auto* b = n->as_boolean();
        if (b == nullptr) return type_error("hide_unplayable", "a boolean");
        f.hide_unplayable = b->get();
    }
    return f;
}

}  // namespace orvane::tui::model
