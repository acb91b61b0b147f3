/*
 * Keeps a failure count per station id and stores the counts as one flat JSON object. Reading is
 * all or nothing: the event reader stops at the first value that is not a fitting count, and load
 * then leaves the record empty. Saving uses the same decoder to judge whether the file already in
 * place is a record.
 */
#include "core/catalog/health.hpp"

#include <limits>
#include <tuple>

#include "core/catalog/json_files.hpp"
#include "core/util/file.hpp"

namespace orvane::catalog {

namespace {

// Accepts exactly one object whose values are unsigned 32-bit integers.
class HealthSax : public RejectingSax {
public:
    FailureCounts counts;

    // Only the outermost object passes; a nested one finds the flag already set and ends the
    // parse.
    bool start_object(std::size_t) override { return !std::exchange(opened_, true); }
    bool end_object() override { return true; }
    bool key(string_t& k) override {
        // Held until the value event that follows, which moves it into the map.
        key_ = std::move(k);
        return true;
    }
    bool number_unsigned(number_unsigned_t v) override {
        // The parser delivers wider integers, so 4294967296 must be refused here or the cast would
        // turn it into 0. The flag refuses a bare top-level number.
        if (!opened_ || v > std::numeric_limits<uint32_t>::max()) return false;
        // With a repeated key the last value wins: {"a":1,"a":2} gives 2.
        counts.insert_or_assign(std::move(key_), static_cast<uint32_t>(v));
        return true;
    }
    bool number_integer(number_integer_t v) override {
        // Only "-0" reaches here with a value the record can hold.
        return v >= 0 && number_unsigned(static_cast<number_unsigned_t>(v));
    }

private:
    bool opened_ = false;
    std::string key_;
};

}  // namespace

std::string encode_health(const FailureCounts& counts) {
    // Starting from an explicit object makes an empty record print as {} and not null.
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [id, n] : counts) doc[id] = n;
    return pretty_json(doc);
}

std::optional<FailureCounts> decode_health(std::string_view bytes) {
    HealthSax sax;
    if (has_nul(bytes) || !nlohmann::json::sax_parse(bytes, &sax)) return std::nullopt;
    return std::move(sax.counts);
}

Health Health::load(const std::filesystem::path& path) {
    Health out;
    std::tie(out.counts_, out.load_failure_) =
        load_user_file<FailureCounts>(path, [](std::string_view bytes) -> Result<FailureCounts> {
            auto counts = decode_health(bytes);
            if (!counts) return Error("not a JSON object of failure counts");
            return std::move(*counts);
        });
    return out;
}

void Health::record_failure(const std::string& id) {
    // Saturates: a wrapped count would un-hide a station that keeps failing.
    uint32_t& n = counts_[id];
    if (n < std::numeric_limits<uint32_t>::max()) ++n;
}

uint32_t Health::failures(const std::string& id) const {
    // Uses find because operator[] would add a zero entry for each id asked about.
    auto it = counts_.find(id);
    return it == counts_.end() ? 0 : it->second;
}

Result<void> Health::save(const std::filesystem::path& path) const {
    return save_user_file(path, encode_health(counts_),
                          [](std::string_view bytes) { return decode_health(bytes).has_value(); });
}

}  // namespace orvane::catalog
