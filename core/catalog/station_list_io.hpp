#pragma once
// Station lists as files other players read and write: M3U (names from
// #EXTINF), PLS (TitleN), XSPF (title, location) and CSV rows of name,url.
// Reading reuses the playlist readers of playback; writing escapes what each
// format needs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.hpp"

namespace orvane::catalog {

enum class ListFormat : uint8_t { M3u, Pls, Xspf, Csv };

// The format a file's extension names (.m3u, .m3u8, .pls, .xspf, .csv, in
// any case), or nothing.
std::optional<ListFormat> list_format_of(const std::filesystem::path& path);

// A list file past this size is refused, not read: real lists are a few
// hundred kilobytes.
inline constexpr size_t kMaxListFileBytes = 8u << 20;
// A list with more entries is refused as a whole.
inline constexpr size_t kMaxListEntries = 20000;

// One station of a list: its name (empty when the file gives none), its
// address as written, and the line (from 1) the address is on.
struct ListEntry {
    std::string name;
    std::string url;
    size_t line = 0;

    bool operator==(const ListEntry&) const = default;
};

// The file's bytes; an error naming the file when it cannot be read or is
// larger than kMaxListFileBytes.
Result<std::string> read_list_file(const std::filesystem::path& path);

// The entries of a list in file order. Every line must be valid UTF-8
// without control characters (tabs and a final carriage return allowed); a
// CSV row must have two fields, name and url (a first row "name,url" is a
// header), with quotes closed. An error names the line: "line 3: ...". A
// list of more than kMaxListEntries entries is an error.
Result<std::vector<ListEntry>> read_station_list(ListFormat format, std::string_view body);

// The list as a file of `format`. Names are written as the interface shows
// them (line breaks and controls removed); XSPF escapes the five XML
// characters.
std::string write_station_list(ListFormat format, const std::vector<ListEntry>& entries);

}  // namespace orvane::catalog
