/*
 * Sorts a list's entries into added, matched and skipped in one pass in file order, and writes
 * nothing: the caller gets a plan to carry out. Each entry meets a chain of tests (web address,
 * repeat within the list, address in the index, new station) and the first that applies settles
 * it. The favorites stay as they were throughout the pass, so the ids matched so far are
 * remembered beside them.
 */
#include "core/catalog/station_import.hpp"

#include <unordered_set>

#include "core/catalog/own_station.hpp"
#include "core/net/url.hpp"
#include "core/text/text.hpp"

namespace orvane::catalog {

namespace {

// The first `max` characters of `s`.
std::string first_chars(std::string_view s, size_t max) {
    // The limit counts whole characters, not bytes, so the cut never splits a UTF-8 sequence: with
    // max 3, "Zoë1" gives the four bytes of "Zoë".
    size_t pos = 0;
    for (size_t n = 0; n < max && pos < s.size(); ++n) text::next_scalar(s, pos);
    return std::string(s.substr(0, pos));
}

// The cached stations under the address as written or as it is stored once
// escaped; empty when none.
const std::vector<std::string>* known_ids(const UrlIndex& known, const std::string& raw,
                                          const std::string& escaped) {
    // The first spelling with stations wins and the two lists are not merged. The pointer leads
    // into `known`, so it holds only while that map is unchanged.
    for (const std::string* key : {&raw, &escaped})
        if (auto it = known.find(*key); it != known.end() && !it->second.empty())
            return &it->second;
    return nullptr;
}

}  // namespace

Result<ImportPlan> plan_import(const std::vector<ListEntry>& entries, const UrlIndex& known,
                               const Favorites& favorites,
                               const std::function<std::string()>& new_id) {
    using Kind = ImportOutcome::Kind;
    ImportPlan plan;
    std::unordered_map<std::string, size_t> first_line;  // escaped address -> line
    std::unordered_set<std::string> chosen;              // ids already in new_favorites
    for (const ListEntry& e : entries) {
        ImportOutcome out{Kind::Skipped, e.line, e.name, e.url, {}, {}};
        std::string raw(text::trim(e.url));
        std::string escaped = net::escape_url_text(raw);
        if (!net::is_http_url(escaped)) {
            out.reason = "not an http:// or https:// address";
        } else if (auto [it, fresh] = first_line.try_emplace(escaped, e.line); !fresh) {
            out.reason = "repeats line " + std::to_string(it->second);
        } else if (const auto* ids = known_ids(known, raw, escaped)) {
            out.kind = Kind::Matched;
            out.uuid = ids->front();
            // There is no break, so the last favorite among the ids wins; without one, the first
            // id stays.
            for (const std::string& id : *ids)
                if (favorites.contains(id)) out.uuid = id;
            if (favorites.contains(out.uuid) || chosen.count(out.uuid) != 0) {
                out.reason = "already a favorite";
            } else {
                // Two different addresses can lead to one station (its url and its url_resolved),
                // so `chosen` keeps its id from being added twice.
                plan.new_favorites.push_back(out.uuid);
                chosen.insert(out.uuid);
            }
        } else {
            std::string name =
                first_chars(text::trim(e.name.empty() ? raw : e.name), kMaxOwnNameChars);
            auto station = make_own_station(OwnStationInput{name, raw, {}, {}, {}}, new_id());
            if (!station)
                return Error("line " + std::to_string(e.line) + ": " + station.error().message);
            out.kind = Kind::Added;
            out.name = station->name;
            out.uuid = station->stationuuid;
            plan.new_favorites.push_back(out.uuid);
            plan.new_stations.push_back(std::move(*station));
        }
        plan.outcomes.push_back(std::move(out));
    }
    return plan;
}

}  // namespace orvane::catalog
