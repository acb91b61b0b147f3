/*
 * Checks and tidies the fields a user typed into a station record, and turns a record back into
 * form input. Each field has its own checker that returns either the cleaned text or an error
 * naming the problem, and make_own_station runs them in turn, so the first bad field is the one
 * reported. The id is taken as given; new_station_id makes a random one.
 */
#include "core/catalog/own_station.hpp"

#include <uuid/uuid.h>

#include <algorithm>

#include "core/net/url.hpp"
#include "core/text/text.hpp"

namespace orvane::catalog {

namespace {

// A text of the user's: valid UTF-8, no control characters, at most
// `max_chars`. `what` names it in the error.
Result<std::string> checked_text(std::string_view raw, std::string_view what, size_t max_chars) {
    // Trimming comes first, so surrounding space doesn't count towards the limit.
    std::string_view t = text::trim(raw);
    // Must precede the loop and the count below, which read the text as whole UTF-8 characters.
    if (!text::is_valid_utf8(t)) return Error(std::string(what) + " is not valid UTF-8");
    for (size_t pos = 0; pos < t.size();) {
        // next_scalar moves pos forward, which is why the loop header has no step.
        if (text::is_control(text::next_scalar(t, pos)))
            return Error(std::string(what) + " holds a control character");
    }
    if (text::char_count(t) > max_chars)
        return Error(std::string(what) + " is longer than " + std::to_string(max_chars) +
                     " characters");
    return std::string(t);
}

Result<std::string> checked_url(std::string_view raw) {
    // Escaping precedes both checks, so the limit applies to the stored form, where an escaped
    // byte takes three.
    std::string url = net::escape_url_text(text::trim(raw));
    if (url.size() > kMaxOwnUrlBytes)
        return Error("the URL is longer than " + std::to_string(kMaxOwnUrlBytes) + " bytes");
    if (!net::is_http_url(url))
        return Error("the URL must be an http:// or https:// address with a host");
    return url;
}

Result<std::string> checked_country(std::string_view raw) {
    std::string_view t = text::trim(raw);
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (t.empty()) return std::string();
    if (t.size() != 2 || !letter(t[0]) || !letter(t[1]))
        return Error("the country code must be two letters, such as DE");
    std::string out(t);
    // Clearing bit 0x20 upper-cases ASCII letters only ('d' 0x64 becomes 'D' 0x44), so it relies
    // on the letter check above.
    for (char& c : out) c = static_cast<char>(c & ~0x20);  // upper case
    return out;
}

Result<std::string> checked_tags(std::string_view raw) {
    // The length limit covers the text as typed, before empty tags and inner spaces are dropped.
    ORVANE_TRY_ASSIGN(std::string all, checked_text(raw, "the tags", kMaxOwnTagsChars));
    std::string out;
    std::string_view rest = all;
    for (;;) {
        size_t comma = rest.find(',');
        // With no comma left the count is npos, which takes the whole rest. "rock, ,jazz" comes
        // out as "rock,jazz".
        std::string_view tag = text::trim(rest.substr(0, comma));
        if (!tag.empty()) {
            if (!out.empty()) out.push_back(',');
            out += tag;
        }
        if (comma == std::string_view::npos) return out;
        rest.remove_prefix(comma + 1);
    }
}

Result<std::string> checked_codec(std::string_view raw) {
    // Lower-casing first lets the check below test one letter range; the result is upper-cased
    // again at the end. An empty codec passes.
    std::string out = text::ascii_lower(text::trim(raw));
    bool ok = out.size() <= kMaxOwnCodecChars && std::all_of(out.begin(), out.end(), [](char c) {
                  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                         c == '.';
              });
    if (!ok)
        return Error("the codec must be up to " + std::to_string(kMaxOwnCodecChars) +
                     " letters, digits, '+', '-' or '.', such as MP3");
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

}  // namespace

Result<Station> make_own_station(const OwnStationInput& in, std::string uuid) {
    Station s;
    s.stationuuid = std::move(uuid);
    ORVANE_TRY_ASSIGN(s.name, checked_text(in.name, "the name", kMaxOwnNameChars));
    // checked_text accepts empty text, since tags may be empty, so the name needs its own test.
    if (s.name.empty()) return Error("the name is empty");
    ORVANE_TRY_ASSIGN(s.url, checked_url(in.url));
    s.url_resolved = s.url;
    ORVANE_TRY_ASSIGN(s.countrycode, checked_country(in.countrycode));
    ORVANE_TRY_ASSIGN(s.tags, checked_tags(in.tags));
    ORVANE_TRY_ASSIGN(s.codec, checked_codec(in.codec));
    s.own = 1;
    return s;
}

OwnStationInput own_station_input(const Station& s) {
    // Falls back to the resolved address so the form isn't blank for a station without a url.
    return OwnStationInput{s.name, s.url.empty() ? s.url_resolved : s.url, s.countrycode, s.tags,
                           s.codec};
}

std::string new_station_id() {
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters of UUID text plus the terminating NUL.
    char out[37];
    uuid_unparse_lower(id, out);
    return out;
}

}  // namespace orvane::catalog
