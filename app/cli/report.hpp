#pragma once
// What search mode and the entry point print.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/catalog/song_log.hpp"
#include "core/catalog/station.hpp"
#include "core/util/result.hpp"

namespace orvane::cli {

// "{name:<40} {countrycode:>3} {bitrate:>4}kbps {codec}\n", widths counted in
// characters; control characters in the texts become U+FFFD.
std::string result_line(const catalog::Station& station);
// The same line, appended to `out`.
void append_result_line(std::string& out, const catalog::Station& station);

// "{local time} {station:<24} {title}\n": one song of the log, the station's
// name and the title cleaned as the interface shows them.
std::string song_line(const catalog::Song& song);
// The same song as one JSON object on one line: time (local, with its UTC
// offset), station, station_id, station_url, title, played_s, liked.
std::string song_json_line(const catalog::Song& song);

// "\n{count} stations (cached to {data_dir})\n"
std::string summary_line(size_t count, const std::filesystem::path& data_dir);

// Writes `text` to standard output and flushes it. 0 when all of it went
// out, else the errno of the failure (EPIPE: the reader is gone).
int write_stdout(std::string_view text);
// "cannot write to standard output: <reason of errno `code`>"
Error write_error(int code);
// write_stdout, its failure as write_error.
Result<void> print_stdout(std::string_view text);

// "Error: <message>", then "Caused by:" with one line per cause (indented by
// four, or numbered in five columns when there are several), ending in a
// line feed. Control characters other than line breaks become U+FFFD.
std::string error_report(const Error& error);

}  // namespace orvane::cli
