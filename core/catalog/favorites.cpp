/*
 * Reads and writes id lists as JSON arrays of strings, and builds a toggled set and a
 * most-recent-first history on that one format. Loading passes the file's bytes through a strict
 * event reader, which gives either the whole list or nothing. Saving hands the same decoder to
 * save_user_file as the test of what counts as a list, so reading and saving agree on that.
 * Favorites keeps a vector for order beside a hash set for lookup, and both must change together.
 */
#include "core/catalog/favorites.hpp"

#include <algorithm>

#include "core/catalog/json_files.hpp"
#include "core/util/file.hpp"

namespace orvane::catalog {

namespace {

// Accepts exactly one array of strings.
class IdListSax : public RejectingSax {
public:
    std::vector<std::string> ids;

    // The exchange yields the old flag, so the first array is accepted and a nested one, as in
    // [["a"]], stops the parse.
    bool start_array(std::size_t) override { return !std::exchange(opened_, true); }
    bool end_array() override { return true; }
    bool string(string_t& s) override {
        // A bare top-level string is valid JSON but arrives with no array open.
        if (!opened_) return false;
        ids.push_back(std::move(s));
        return true;
    }

private:
    bool opened_ = false;
};

}  // namespace

std::string encode_id_list(const std::vector<std::string>& ids) {
    return pretty_json(nlohmann::json(ids));
}

std::optional<std::vector<std::string>> decode_id_list(std::string_view bytes) {
    IdListSax sax;
    if (has_nul(bytes) || !nlohmann::json::sax_parse(bytes, &sax)) return std::nullopt;
    return std::move(sax.ids);
}

LoadedIds load_id_list(const std::filesystem::path& path) {
    auto [ids, failure] = load_user_file<std::vector<std::string>>(
        path, [](std::string_view bytes) -> Result<std::vector<std::string>> {
            auto decoded = decode_id_list(bytes);
            if (!decoded) return Error("not a JSON list of station ids");
            return std::move(*decoded);
        });
    return {std::move(ids), std::move(failure)};
}

Result<void> save_id_list(const std::filesystem::path& path, const std::vector<std::string>& ids) {
    return save_user_file(path, encode_id_list(ids),
                          [](std::string_view bytes) { return decode_id_list(bytes).has_value(); });
}

Favorites Favorites::load(const std::filesystem::path& path) {
    Favorites out;
    LoadedIds loaded = load_id_list(path);
    // Going through toggle fills ids_ and lookup_ together; ["a","b","a"] leaves only b.
    for (const std::string& id : loaded.ids) out.toggle(id);
    out.load_failure_ = std::move(loaded.failure);
    return out;
}

bool Favorites::toggle(const std::string& id) {
    // The erase count doubles as the membership test, so the vector is scanned only on a removal.
    if (lookup_.erase(id) != 0) {
        ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
        return false;
    }
    lookup_.insert(id);
    ids_.push_back(id);
    return true;
}

Result<void> Favorites::save(const std::filesystem::path& path) const {
    return save_id_list(path, ids_);
}

History History::load(const std::filesystem::path& path) {
    History out;
    LoadedIds loaded = load_id_list(path);
    out.ids_ = std::move(loaded.ids);
    out.load_failure_ = std::move(loaded.failure);
    return out;
}

void History::record(const std::string& id) {
    // Removes every earlier copy, including repeats that came from the file.
    ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
    ids_.insert(ids_.begin(), id);
    // Also cuts down an over-long list taken from a file, at the first record after loading.
    if (ids_.size() > kLimit) ids_.resize(kLimit);
}

Result<void> History::save(const std::filesystem::path& path) const {
    return save_id_list(path, ids_);
}

}  // namespace orvane::catalog
