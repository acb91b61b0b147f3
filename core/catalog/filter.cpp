#include "core/catalog/filter.hpp"

namespace orvane::catalog {

std::vector<std::pair<std::string, std::string>> SearchQuery::to_params() const {
    QueryParams out;
    auto add = [&](const char* key, const std::optional<std::string>& value) {
        if (value) out.emplace_back(key, *value);
    };
    add("name", name);
    add("countrycode", countrycode);
    add("language", language);
    add("tag", tag);
    add("codec", codec);
    if (bitrate_min) out.emplace_back("bitrateMin", std::to_string(*bitrate_min));
    return out;
}

namespace {

void append_encoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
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
        if (!out.empty()) out.push_back('&');
        append_encoded(out, key);
        out.push_back('=');
        append_encoded(out, value);
    }
    return out;
}

}  // namespace orvane::catalog
