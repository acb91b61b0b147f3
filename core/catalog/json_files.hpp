#pragma once
// Strict readers and the pretty writer shared by the list and health files.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvane::catalog {

// Two-space pretty printing; invalid UTF-8 is written as U+FFFD instead of
// failing.
inline std::string pretty_json(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The reader takes a NUL byte for the end of the input; a raw NUL is never
// valid JSON, so such a file is malformed.
inline bool has_nul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

// Rejects every event; a reader overrides the events its shape allows.
class RejectingSax : public nlohmann::json_sax<nlohmann::json> {
public:
    using json = nlohmann::json;
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool string(string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return false; }
    bool key(string_t&) override { return false; }
    bool end_object() override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

}  // namespace orvane::catalog
