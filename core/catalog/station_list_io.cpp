/*
 * Turns station list files (M3U, PLS, XSPF, CSV) into name and address entries, and such entries
 * back into file text. On the way in, the file extension picks the format, the file is read whole
 * up to a size limit, and its text is checked line by line before a parser sees it. CSV is parsed
 * here, while the three playlist formats go through the audio playlist parser. On the way out,
 * names and addresses are reduced to single lines and then quoted or escaped where the format
 * calls for it. Failures in reading come back as errors, with the line number where one line is to
 * blame.
 */
#include "core/catalog/station_list_io.hpp"

#include <algorithm>
#include <fstream>

#include "core/stream/playlist.hpp"
#include "core/text/text.hpp"

namespace orvane::catalog {

namespace {

Error at_line(size_t line, const std::string& what) {
    return Error("line " + std::to_string(line) + ": " + what);
}

// Each line valid UTF-8 without control characters but tab (and the
// carriage return of a CRLF line end).
Result<void> check_lines(std::string_view body) {
    size_t number = 0;
    // `<=` lets an empty body, or the empty rest after a final newline, pass as one empty line.
    // The loop ends because `pos` becomes size + 1 once no newline is left.
    for (size_t pos = 0; pos <= body.size();) {
        size_t end = body.find('\n', pos);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(pos, end - pos);
        ++number;
        // A byte order mark is dropped on the first line alone; further down it stays part of the
        // text.
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!text::is_valid_utf8(line)) return at_line(number, "not valid UTF-8");
        for (size_t i = 0; i < line.size();) {
            // `next_scalar` moves `i` past the character it returns, so the loop has no step of
            // its own.
            char32_t cp = text::next_scalar(line, i);
            if (cp != U'\t' && text::is_control(cp)) return at_line(number, "a control character");
        }
        pos = end + 1;
    }
    return {};
}

// A line starting with an #EXT-X- tag: the segments of one stream, not a
// list of stations. (A name in an #EXTINF line may hold the text anywhere.)
bool has_hls_tag(std::string_view body) {
    for (size_t pos = 0; pos < body.size();) {
        // With no newline left, `find` gives npos and `min` turns that into the end of the body.
        size_t end = std::min(body.find('\n', pos), body.size());
        std::string_view line = text::trim(body.substr(pos, end - pos));
        // The tag is seven characters long and `substr` shortens itself on a shorter line, so
        // blank lines need no test.
        if (text::ascii_lower(line.substr(0, 7)) == "#ext-x-") return true;
        pos = end + 1;
    }
    return false;
}

// ---- CSV (RFC 4180: quotes around a field, "" inside one) ------------------

struct CsvRow {
    std::vector<std::string> fields;
    size_t line = 0;  // where the row starts
};

Result<std::vector<CsvRow>> csv_rows(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    std::vector<CsvRow> rows;
    size_t line = 1;
    size_t pos = 0;
    while (pos < body.size()) {
        CsvRow row{{}, line};
        std::string field;
        bool quoted = false;      // inside quotes
        // Stays set after the closing quote until the next comma, which is how text following that
        // quote is told from an ordinary field.
        bool was_quoted = false;  // the field began with a quote
        for (;; ++pos) {
            if (pos >= body.size()) {
                if (quoted) return at_line(row.line, "a quoted field is not closed");
                break;
            }
            char c = body[pos];
            if (quoted) {
                // A doubled quote must be tested before a closing one. In "a""b" the middle pair
                // adds one quote and skips its second half, giving a"b; the last quote has no
                // partner and closes the field.
                if (c == '"' && pos + 1 < body.size() && body[pos + 1] == '"') {
                    field += '"';
                    ++pos;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    if (c == '\n') ++line;
                    field += c;
                }
            } else if (c == '"' && field.empty() && !was_quoted) {
                quoted = was_quoted = true;
            } else if (c == ',') {
                row.fields.push_back(std::move(field));
                field.clear();
                was_quoted = false;
            } else if (c == '\n') {
                // `break` skips the loop's own `++pos`, so the newline is stepped over here;
                // otherwise the next row would start on it and come out blank.
                ++pos;
                ++line;
                break;
            } else if (c != '\r') {
                // Even a space after the closing quote is refused. A carriage return is not, so
                // CRLF files work.
                if (was_quoted) return at_line(line, "text after a closing quote");
                field += c;
            }
        }
        // The last field has no comma after it, so it is stored once the row ends. A row ending in
        // a comma thus gains an empty field.
        row.fields.push_back(std::move(field));
        bool blank = row.fields.size() == 1 && text::trim(row.fields[0]).empty();
        if (!blank) rows.push_back(std::move(row));
    }
    return rows;
}

bool is_header(const CsvRow& row) {
    return row.fields.size() == 2 && text::ascii_lower(text::trim(row.fields[0])) == "name" &&
           text::ascii_lower(text::trim(row.fields[1])) == "url";
}

// Exactly two fields are demanded, so an unquoted comma in a name is reported and not guessed at:
// Jazz,Blues,u fails with "found 3". The header is optional and recognized only as the first row
// that is not blank.
Result<std::vector<ListEntry>> csv_entries(std::string_view body) {
    ORVANE_TRY_ASSIGN(std::vector<CsvRow> rows, csv_rows(body));
    std::vector<ListEntry> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        const CsvRow& row = rows[i];
        if (i == 0 && is_header(row)) continue;
        if (row.fields.size() != 2)
            return at_line(row.line, "expected two fields, name,url; found " +
                                         std::to_string(row.fields.size()));
        out.push_back({std::string(text::trim(row.fields[0])),
                       std::string(text::trim(row.fields[1])), row.line});
    }
    return out;
}

audio::PlaylistKind playlist_kind(ListFormat format) {
    switch (format) {
        case ListFormat::M3u: return audio::PlaylistKind::M3u;
        case ListFormat::Pls: return audio::PlaylistKind::Pls;
        case ListFormat::Xspf: return audio::PlaylistKind::Xspf;
        // CSV is no playlist kind; `read_station_list` handles it before asking here.
        case ListFormat::Csv: break;
    }
    return audio::PlaylistKind::None;
}

// ---- writing -----------------------------------------------------------------

std::string xml_escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Quotes every field, needed or not, so a comma in a name cannot split it. Inner quotes are
// doubled, the form `csv_rows` undoes.
std::string csv_field(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A URL as one line of a file: the cache's URLs come from outside, and a
// line break in one would start a new entry.
std::string one_line(std::string_view s) { return text::display_text(s); }

}  // namespace

// The extension alone decides, in either letter case; the content is not looked at.
std::optional<ListFormat> list_format_of(const std::filesystem::path& path) {
    std::string ext = text::ascii_lower(path.extension().string());
    if (ext == ".m3u" || ext == ".m3u8") return ListFormat::M3u;
    if (ext == ".pls") return ListFormat::Pls;
    if (ext == ".xspf") return ListFormat::Xspf;
    if (ext == ".csv") return ListFormat::Csv;
    return std::nullopt;
}

Result<std::string> read_list_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    // Opening a directory as a stream can succeed on some systems, hence the separate test. The
    // `ec` overload reports failure without throwing.
    if (!in || std::filesystem::is_directory(path, ec))
        return Error("cannot read " + path.string() + ": no such file or not readable");
    // One byte more than the limit is asked for: getting it proves the file too large without
    // querying its size first.
    std::string bytes(kMaxListFileBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the fail and end-of-file bits, which is the normal case.
    // Only `bad()` means a real read error, and `gcount()` gives the true length.
    if (in.bad()) return Error("cannot read " + path.string());
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxListFileBytes)
        return Error(path.string() + " is larger than " + std::to_string(kMaxListFileBytes >> 20) +
                     " MiB");
    return bytes;
}

Result<std::vector<ListEntry>> read_station_list(ListFormat format, std::string_view body) {
    // Runs first for each format, so the parsers below receive valid UTF-8 and the error names the
    // physical line.
    ORVANE_TRY(check_lines(body));
    std::vector<ListEntry> out;
    if (format == ListFormat::Csv) {
        ORVANE_TRY_ASSIGN(out, csv_entries(body));
    } else {
        if (format == ListFormat::M3u && has_hls_tag(body))
            return Error("an HLS stream playlist, not a list of stations");
        for (auto& item : audio::playlist_items(playlist_kind(format), body))
            out.push_back({std::move(item.title), std::move(item.location), item.line});
    }
    // Too many entries fail the whole list; it is not cut short. A CSV header does not count.
    if (out.size() > kMaxListEntries)
        return Error("more than " + std::to_string(kMaxListEntries) + " entries");
    return out;
}

std::string write_station_list(ListFormat format, const std::vector<ListEntry>& entries) {
    std::string out;
    switch (format) {
        case ListFormat::M3u:
            out = "#EXTM3U\n";
            for (const ListEntry& e : entries) {
                const std::string url = one_line(e.url);
                // A location line that is empty or begins with '#' once its
                // invisible characters are gone would read back as a tag (an
                // HLS one, even): such an address names no station anyway.
                const std::string_view bare = text::trim(url);
                if (bare.empty() || bare.front() == '#') continue;
                // The length -1 marks a stream without a known duration.
                out += "#EXTINF:-1," + one_line(e.name) + "\n" + url + "\n";
            }
            break;
        case ListFormat::Pls:
            out = "[playlist]\n";
            for (size_t i = 0; i < entries.size(); ++i) {
                // PLS keys are numbered from 1. No entry is left out here, so the count written at
                // the end matches the highest number.
                std::string n = std::to_string(i + 1);
                out += "File" + n + "=" + one_line(entries[i].url) + "\nTitle" + n + "=" +
                       one_line(entries[i].name) + "\nLength" + n + "=-1\n";
            }
            out += "NumberOfEntries=" + std::to_string(entries.size()) + "\nVersion=2\n";
            break;
        case ListFormat::Xspf:
            out =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <trackList>\n";
            for (const ListEntry& e : entries)
                out += "    <track>\n      <location>" + xml_escaped(one_line(e.url)) +
                       "</location>\n      <title>" + xml_escaped(one_line(e.name)) +
                       "</title>\n    </track>\n";
            out += "  </trackList>\n</playlist>\n";
            break;
        case ListFormat::Csv:
            // `is_header` recognizes this row when the file is read back, so it does not become a
            // station.
            out = "name,url\n";
            for (const ListEntry& e : entries)
                out += csv_field(one_line(e.name)) + "," + csv_field(one_line(e.url)) + "\n";
            break;
    }
    return out;
}

}  // namespace orvane::catalog
