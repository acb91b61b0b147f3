/*
 * Turns a search query into key and value pairs and those into a form-encoded string, and decides
 * whether a query asks for anything. The two steps are separate: to_params keeps raw values, and
 * escaping happens only in form_urlencode, so values must not be encoded beforehand.
 */
#include "core/catalog/filter.hpp"

#include "core/text/text.hpp"

namespace orvane::catalog {

std::vector<std::pair<std::string, std::string>> SearchQuery::to_params() const {
    QueryParams out;
    auto add = [&](const char* key, const std::optional<std::string>& value) {
        // Tests presence, not content: a field set to an empty string still yields a pair.
        if (value) out.emplace_back(key, *value);
    };
    add("name", name);
    add("countrycode", countrycode);
    add("language", language);
    add("tag", tag);
    add("codec", codec);
    if (bitrate_min) out.emplace_back("bitrateMin", std::to_string(*bitrate_min));
    add("order", order);
    if (reverse) out.emplace_back("reverse", "true");
    if (hidebroken) out.emplace_back("hidebroken", "true");
    if (limit) out.emplace_back("limit", std::to_string(*limit));
    return out;
}

bool SearchQuery::has_criterion() const {
    auto filled = [](const std::optional<std::string>& s) { return s && !s->empty(); };
    // Only the name is trimmed first; a tag of one space counts as a criterion.
    bool named = name && !text::trim(*name).empty();
    return named || filled(countrycode) || filled(language) || filled(tag) || filled(codec) ||
           bitrate_min.has_value();
}

// Sets only sorting, flags and a limit, so has_criterion() is false for this query.
SearchQuery SearchQuery::most_played() {
    SearchQuery q;
    q.order = "clickcount";
    q.reverse = true;
    q.hidebroken = true;
    q.limit = 500;
    return q;
}

namespace {

void append_encoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        // Plain char may be signed; without the cast a byte above 0x7F could give a negative index
        // into kHex. The two bytes C3 A9 become %C3%A9.
        auto c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '*' || c == '-' || c == '.' || c == '_';
        if (plain) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
}

}  // namespace

std::string form_urlencode(const QueryParams& params) {
    std::string out;
    for (const auto& [key, value] : params) {
        // After one pair the output holds at least "=", so even an empty key and value get their
        // separator.
        if (!out.empty()) out.push_back('&');
        append_encoded(out, key);
        out.push_back('=');
        append_encoded(out, value);
    }
    return out;
}

}  // namespace orvane::catalog
