#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

// A fresh folder under the system temp folder, removed with its contents
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& leaf) const { return path_ / leaf; }

private:
    std::filesystem::path path_;
};

// The names of the entries in `folder`, sorted; none when it is missing.
std::vector<std::string> files_in(const std::filesystem::path& folder);

// Reads a fixture under tests/fixtures/ of the source tree.
std::string fixture(const std::string& relative);
std::filesystem::path fixture_path(const std::string& relative);

}  // namespace orvane::testing
