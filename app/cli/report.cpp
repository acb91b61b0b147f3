/*
 * Builds the texts the command-line modes print and writes them to standard output. The line
 * builders only return or extend strings, cleaning station and song texts on the way, so callers
 * can collect a whole listing before one write. write_stdout reports failure as an errno value,
 * which write_error turns into an Error; print_stdout joins the two.
 */
#include "app/cli/report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/text/text.hpp"

namespace orvane::cli {

namespace {

// The width is a minimum: longer text is kept whole and pushes the later columns right. Characters
// are counted rather than bytes, so accented names still line up.
void pad_left_aligned(std::string& out, const std::string& text, size_t width) {
    out += text;
    for (size_t n = text::char_count(text); n < width; ++n) out.push_back(' ');
}

void pad_right_aligned(std::string& out, const std::string& text, size_t width) {
    for (size_t n = text::char_count(text); n < width; ++n) out.push_back(' ');
    out += text;
}

// Sanitises each line of `message`; lines after the first get `indent`.
std::string indent_lines(const std::string& message, const std::string& indent) {
    // The message is split before it is sanitised, because sanitising would replace the line
    // breaks too. With an indent of four spaces, "a\nb" becomes "a", a line break, four spaces and
    // "b".
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t end = message.find('\n', start);
        if (start > 0) out += "\n" + indent;
        // On the last line end is npos, and substr shortens the oversized length to what is left.
        out += text::sanitize(std::string_view(message).substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

}  // namespace

std::string result_line(const catalog::Station& s) {
    std::string line;
    append_result_line(line, s);
    return line;
}

// A bitrate of 128 fills its four columns as " 128", followed directly by "kbps".
void append_result_line(std::string& line, const catalog::Station& s) {
    pad_left_aligned(line, text::sanitize(s.name), 40);
    line.push_back(' ');
    pad_right_aligned(line, text::sanitize(s.countrycode), 3);
    line.push_back(' ');
    pad_right_aligned(line, std::to_string(s.bitrate), 4);
    line += "kbps ";
    line += text::sanitize(s.codec);
    line.push_back('\n');
}

std::string song_line(const catalog::Song& song) {
    std::string line = catalog::local_time_text(song.started) + "  ";
    pad_left_aligned(line, text::display_text(song.heard.station_name), 24);
    line += "  " + text::display_text(song.heard.title) + "\n";
    return line;
}

std::string song_json_line(const catalog::Song& song) {
    // ordered_json keeps the keys in the order written here. The played time is cut to whole
    // seconds, so 61.9 s is stored as 61.
    const nlohmann::ordered_json object = {
        {"time", catalog::local_time_iso(song.started)},
        {"station", text::display_text(song.heard.station_name)},
        {"station_id", text::display_text(song.heard.station_uuid)},
        {"station_url", text::display_text(song.heard.station_url)},
        {"title", text::display_text(song.heard.title)},
        {"played_s", std::chrono::duration_cast<std::chrono::seconds>(song.played).count()},
        {"liked", song.liked},
    };
    // The texts are valid UTF-8 after display_text; replace only guards.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string summary_line(size_t count, const std::filesystem::path& data_dir) {
    return "\n" + std::to_string(count) + " stations (cached to " +
           text::sanitize(data_dir.string()) + ")\n";
}

int write_stdout(std::string_view text) {
    // Cleared first so that a value left by an earlier call is not taken for this write's failure.
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush stands before the && so that it runs even after a short write.
    ok = std::fflush(stdout) == 0 && ok;
    if (ok) return 0;
    // A failure that left errno at zero still needs a nonzero code, since 0 means success to the
    // callers.
    int code = errno != 0 ? errno : EIO;
    // Resets the stream's error flag, so a later write is not judged by this failure.
    std::clearerr(stdout);
    return code;
}

Error write_error(int code) {
    return Error(std::string("cannot write to standard output: ") + std::strerror(code));
}

Result<void> print_stdout(std::string_view text) {
    if (int failed = write_stdout(text)) return write_error(failed);
    return {};
}

std::string error_report(const Error& error) {
    std::string out = "Error: " + indent_lines(error.message, "") + "\n";
    if (error.causes.empty()) return out;
    out += "\nCaused by:\n";
    if (error.causes.size() == 1) {
        out += "    " + indent_lines(error.causes.front(), "    ") + "\n";
        return out;
    }
    for (size_t i = 0; i < error.causes.size(); ++i) {
        std::string index = std::to_string(i);
        // The index is right-aligned in five columns and ": " adds two, which is why continuation
        // lines are indented by seven: cause 0 starts with four spaces and "0: ".
        out += std::string(index.size() < 5 ? 5 - index.size() : 0, ' ') + index + ": " +
               indent_lines(error.causes[i], "       ") + "\n";
    }
    return out;
}

}  // namespace orvane::cli
