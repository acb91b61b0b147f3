#include "app/tui/config.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "app/log/logger.hpp"
#include "core/text/text.hpp"
#include "core/util/file.hpp"

namespace orvane::tui::config {
namespace {

// A key of a table other than the top level is named with its table ("in
// filters").
Error type_error(std::string_view key, std::string_view expected, std::string_view table = {}) {
    std::string where = table.empty() ? "" : " in " + std::string(table);
    return Error("invalid type for `" + std::string(key) + "`" + where + ": expected " +
                 std::string(expected));
}

// Every reader takes the key and its table, for its error text.
Result<std::string> read_string(const toml::node& node, std::string_view key,
                                std::string_view table) {
    const auto* s = node.as_string();
    if (s == nullptr) return type_error(key, "a string", table);
    return s->get();
}

Result<bool> read_bool(const toml::node& node, std::string_view key, std::string_view table) {
    const auto* b = node.as_boolean();
    if (b == nullptr) return type_error(key, "a boolean", table);
    return b->get();
}

// A TOML float as a finite 32-bit float. nan and inf are refused like any
// bad value (NaN would stick through every later clamp); values beyond a
// float's range become its largest value (a plain cast would be undefined
// there), so what is saved reads back.
Result<float> read_float(const toml::node& node, std::string_view key, std::string_view table) {
    const auto* f = node.as_floating_point();
    if (f == nullptr) return type_error(key, "a float", table);
    double d = f->get();
    if (!std::isfinite(d))
        return Error("invalid value for `" + std::string(key) + "`: expected a finite number");
    constexpr double max = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(d, -max, max));
}

Result<audio::LoudnessMode> read_loudness_mode(const toml::node& node, std::string_view key,
                                               std::string_view table) {
    ORVANE_TRY_ASSIGN(std::string name, read_string(node, key, table));
    const auto& names = audio::kLoudnessModeNames;
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        return Error("invalid value for `" + std::string(key) +
                     "`: expected \"station\" or \"off\"");
    return static_cast<audio::LoudnessMode>(it - names.begin());
}

// A loudness in LUFS: a whole number or a float, kept within the target's
// range.
Result<float> read_lufs(const toml::node& node, std::string_view key, std::string_view table) {
    if (const auto* i = node.as_integer())
        return audio::clamp_loudness_target(
            static_cast<float>(std::clamp<int64_t>(i->get(), -100, 100)));
    ORVANE_TRY_ASSIGN(float f, read_float(node, key, table));
    return audio::clamp_loudness_target(f);
}

// A whole number kept within lo..hi (a float is refused: these are counts).
template <unsigned lo, unsigned hi>
Result<unsigned> read_count(const toml::node& node, std::string_view key, std::string_view table) {
    const auto* i = node.as_integer();
    if (i == nullptr) return type_error(key, "an integer", table);
    return static_cast<unsigned>(std::clamp<int64_t>(i->get(), lo, hi));
}

Result<keybind::Keymap> read_keybindings(const toml::node& node) {
    const toml::table* t = node.as_table();
    if (t == nullptr) return type_error("keybindings", "a table of strings");
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(t->size());
    for (const auto& [key, value] : *t) {
        // The key is the file's own text: cleaned before it is shown.
        ORVANE_TRY_ASSIGN(std::string chord,
                          read_string(value, text::sanitize(key.str()), "keybindings"));
        entries.emplace_back(std::string(key.str()), std::move(chord));
    }
    return keybind::from_entries(entries);
}

Result<model::SpectrumStyle> read_style(const toml::node& node, std::string_view key,
                                        std::string_view table) {
    ORVANE_TRY_ASSIGN(std::string name, read_string(node, key, table));
    auto style = model::spectrum_style_from_name(name);
    if (!style) return Error(style.error().message + " for key `" + std::string(key) + "`");
    return *style;
}

// The "filters" table. Every key may be missing (its default is used) and
// unknown keys are ignored; a wrong type names the key "in filters".
constexpr std::string_view kFilters = "filters";

Result<std::vector<std::string>> read_filter_strings(const toml::node& node, std::string_view key) {
    const toml::array* arr = node.as_array();
    if (arr == nullptr) return type_error(key, "an array of strings", kFilters);
    std::vector<std::string> out;
    out.reserve(arr->size());
    for (const toml::node& item : *arr) {
        const auto* s = item.as_string();
        if (s == nullptr) return type_error(key, "an array of strings", kFilters);
        out.push_back(s->get());
    }
    return out;
}

Result<model::BrowseFilters> read_filters(const toml::node& node) {
    const toml::table* t = node.as_table();
    if (t == nullptr) return type_error(kFilters, "a table");
    model::BrowseFilters f;
    if (const toml::node* n = t->get("status")) {
        ORVANE_TRY_ASSIGN(std::string name, read_string(*n, "status", kFilters));
        ORVANE_TRY_ASSIGN(f.status, model::status_filter_from_name(name));
    }
    for (auto [key, list] : {std::pair{"countries", &f.countries}, std::pair{"tags", &f.tags},
                             std::pair{"codecs", &f.codecs}}) {
        if (const toml::node* n = t->get(key)) {
            ORVANE_TRY_ASSIGN(*list, read_filter_strings(*n, key));
        }
    }
    if (const toml::node* n = t->get("bitrate_min")) {
        const auto* i = n->as_integer();
        if (i == nullptr || i->get() < 0 || i->get() > std::numeric_limits<uint32_t>::max())
            return type_error("bitrate_min", "an integer from 0 to 4294967295", kFilters);
        f.bitrate_min = static_cast<uint32_t>(i->get());
    }
    if (const toml::node* n = t->get("hide_unplayable")) {
        ORVANE_TRY_ASSIGN(f.hide_unplayable, read_bool(*n, "hide_unplayable", kFilters));
    }
    return f;
}

Result<std::optional<std::string>> read_optional_string(const toml::node& node,
                                                        std::string_view key,
                                                        std::string_view table) {
    ORVANE_TRY_ASSIGN(std::string s, read_string(node, key, table));
    return std::optional<std::string>(std::move(s));
}

// Reads `key` of `doc` into `out` with `reader` when the key is present; an
// invalid value sets `err`. Does nothing once `err` is set, so the first
// failure is the one reported.
template <class T, class Reader>
void read_key(const toml::table& doc, std::string_view key, T& out, Reader reader,
              std::optional<Error>& err) {
    if (err) return;
    const toml::node* node = doc.get(key);
    if (node == nullptr) return;
    auto value = reader(*node, key, std::string_view());  // top-level keys
    if (!value) {
        err = value.error();
        return;
    }
    out = std::move(value).value();
}

Result<Config> from_document(const toml::table& doc) {
    Config c;
    std::optional<Error> err;
    read_key(doc, "theme", c.theme, read_string, err);
    read_key(doc, "no_emoji", c.no_emoji, read_bool, err);
    read_key(doc, "last_station", c.last_station, read_optional_string, err);
    read_key(doc, "query", c.query, read_string, err);
    read_key(doc, "fft_divisor", c.fft_divisor, read_float, err);
    read_key(doc, "crossfade", c.crossfade, read_bool, err);
    read_key(doc, "loudness", c.leveling.mode, read_loudness_mode, err);
    read_key(doc, "loudness_target", c.leveling.target_lufs, read_lufs, err);
    read_key(doc, "timeshift_minutes", c.timeshift_minutes, read_count<0, kMaxTimeshiftMinutes>,
             err);
    read_key(doc, "timeshift_max_mb", c.timeshift_max_mb,
             read_count<kMinTimeshiftMaxMb, kMaxTimeshiftMaxMb>, err);
    read_key(doc, "recordings_dir", c.recordings_dir, read_string, err);
    read_key(doc, "spectrum_style", c.spectrum_style, read_style, err);
    read_key(doc, "mouse", c.mouse, read_bool, err);
    read_key(
        doc, "keybindings", c.keybindings,
        [](const toml::node& n, std::string_view, std::string_view) { return read_keybindings(n); },
        err);
    read_key(
        doc, "filters", c.filters,
        [](const toml::node& n, std::string_view, std::string_view) { return read_filters(n); },
        err);
    if (err) return *err;
    return c;
}

// The parser's complaint with its position, on one line.
std::string describe(const toml::parse_error& e) {
    std::string msg(e.description());
    const auto& at = e.source().begin;
    if (at.line > 0) {
        msg += " at line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
    }
    return text::sanitize(msg);
}

// A TOML basic string ("..." with escapes). Literal and multi-line forms
// are avoided on purpose: a multi-line string drops a leading line feed when
// read back.
std::string format_string(std::string_view value) {
    std::ostringstream out;
    out << toml::toml_formatter{toml::value<std::string>(std::string(value)),
                                toml::format_flags::allow_unicode_strings};
    return out.str();
}

std::string format_bool(bool b) { return b ? "true" : "false"; }

std::string format_strings(const std::vector<std::string>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += format_string(values[i]);
    }
    return out + "]";
}

// The shortest text that reads back as the same 32-bit float, always with a
// fraction or exponent so that TOML reads it as a float.
std::string format_float(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

void append_line(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    out += value;
    out += '\n';
}

// The "filters" table: "status" and "hide_unplayable" always, the lists only
// when not empty and "bitrate_min" only when set.
void append_filters(std::string& out, const model::BrowseFilters& f) {
    append_line(out, "status", format_string(model::to_name(f.status)));
    if (!f.countries.empty()) append_line(out, "countries", format_strings(f.countries));
    if (!f.tags.empty()) append_line(out, "tags", format_strings(f.tags));
    if (!f.codecs.empty()) append_line(out, "codecs", format_strings(f.codecs));
    if (f.bitrate_min) append_line(out, "bitrate_min", std::to_string(*f.bitrate_min));
    append_line(out, "hide_unplayable", format_bool(f.hide_unplayable));
}

}  // namespace

std::string_view default_theme() { return "amber-crt"; }

Result<Config> Config::parse(std::string_view toml_text) {
    try {
        toml::table doc = toml::parse(toml_text);
        return from_document(doc);
    } catch (const toml::parse_error& e) {
        return Error(describe(e));
    }
}

namespace {

// The record of a whole file's bytes, or why they are none.
Result<Config> parse_file(std::string_view bytes) {
    if (!text::is_valid_utf8(bytes)) return Error("not UTF-8");
    return Config::parse(bytes);
}

}  // namespace

Config::Loaded Config::load_checked(const std::filesystem::path& path) {
    auto [config, failure] = load_user_file<Config>(path, parse_file);
    return {std::move(config), std::move(failure)};
}

Config Config::load(const std::filesystem::path& path) { return load_checked(path).config; }

std::string Config::to_toml() const {
    std::string out;
    append_line(out, "theme", format_string(theme));
    append_line(out, "no_emoji", format_bool(no_emoji));
    if (last_station) append_line(out, "last_station", format_string(*last_station));
    if (!query.empty()) append_line(out, "query", format_string(query));
    append_line(out, "fft_divisor", format_float(fft_divisor));
    append_line(out, "crossfade", format_bool(crossfade));
    append_line(out, "loudness",
                format_string(audio::kLoudnessModeNames[static_cast<size_t>(leveling.mode)]));
    append_line(out, "loudness_target", format_float(leveling.target_lufs));
    append_line(out, "timeshift_minutes", std::to_string(timeshift_minutes));
    append_line(out, "timeshift_max_mb", std::to_string(timeshift_max_mb));
    if (!recordings_dir.empty()) append_line(out, "recordings_dir", format_string(recordings_dir));
    append_line(out, "spectrum_style", format_string(model::to_name(spectrum_style)));
    if (!mouse) append_line(out, "mouse", format_bool(mouse));
    out += "\n[keybindings]\n";
    for (const auto& [name, chord] : keybind::to_entries(keybindings)) {
        append_line(out, name, format_string(chord));
    }
    out += "\n[filters]\n";
    append_filters(out, filters);
    return out;
}

void Config::save(const std::filesystem::path& path) const {
    auto written = save_user_file(path, to_toml(),
                                  [](std::string_view bytes) { return parse_file(bytes).ok(); });
    if (!written) logger::log("warning: failed to save config.toml: " + written.error().message);
}

}  // namespace orvane::tui::config
