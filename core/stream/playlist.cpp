#include "core/stream/playlist.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/net/url.hpp"
#include "core/text/text.hpp"

namespace orvane::audio {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

// Byte order marks and white space in any mix at the start: a mark is no
// text, so "\xEF\xBB\xBF  #EXTINF" is a tag line like "#EXTINF".
std::string_view skip_bom_and_space(std::string_view s) {
    for (;;) {
        if (s.starts_with("\xEF\xBB\xBF"))
            s.remove_prefix(3);
        else if (!s.empty() && is_space(s.front()))
            s.remove_prefix(1);
        else
            return s;
    }
}

// No control bytes, and an ASCII first byte: every playlist starts with a
// signature, a URL or a path, while MPEG and ADTS audio start with 0xFF.
bool is_text(std::string_view s) {
    if (s.empty() || static_cast<unsigned char>(s[0]) >= 0x80) return false;
    return std::none_of(s.begin(), s.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && !is_space(c)) || b == 0x7F;
    });
}

// The media type of a Content-Type header: lower case, no parameters.
std::string media_type(std::string_view content_type) {
    return text::ascii_lower(trim_ascii(content_type.substr(0, content_type.find(';'))));
}

// The extension of a URL's path, lower case, without the dot.
std::string url_extension(std::string_view url) {
    const std::string path = net::split_url(url).path;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return text::ascii_lower(path.substr(dot + 1));
}

// What the header or the extension says, for text without a signature.
PlaylistKind kind_from_labels(std::string_view content_type, std::string_view url) {
    const std::string type = media_type(content_type);
    const std::string ext = url_extension(url);
    if (type == "audio/x-scpls" || type == "audio/scpls" || ext == "pls") return PlaylistKind::Pls;
    if (type == "audio/x-mpegurl" || type == "audio/mpegurl" || type == "application/x-mpegurl" ||
        type == "application/vnd.apple.mpegurl" || ext == "m3u" || ext == "m3u8")
        return PlaylistKind::M3u;
    if (type == "video/x-ms-asf" || type == "video/x-ms-asx" || type == "audio/x-ms-wax" ||
        type == "video/x-ms-wvx" || ext == "asx" || ext == "wax" || ext == "wvx")
        return PlaylistKind::Asx;
    if (type == "application/xspf+xml" || ext == "xspf") return PlaylistKind::Xspf;
    return PlaylistKind::None;
}

// ---- the tolerant tag scan for ASX and XSPF -------------------------------
// ASX files in the wild are rarely well-formed XML (upper-case tags, bare
// '&' in URLs), and only two kinds of element matter, so tags are scanned
// rather than parsed: no entities beyond the five XML ones and character
// references, no external anything.

struct Tag {
    std::string name;  // lower case, namespace prefix dropped
    std::string_view attrs;
    bool closing = false;
    size_t after = 0;  // position just past '>'
};

// The next tag at or after `pos`, skipping comments and CDATA sections.
bool next_tag(std::string_view s, size_t& pos, Tag& tag) {
    while ((pos = s.find('<', pos)) != std::string_view::npos) {
        std::string_view rest = s.substr(pos);
        std::string_view end_mark = rest.starts_with("<!--")        ? "-->"
                                    : rest.starts_with("<![CDATA[") ? "]]>"
                                                                    : "";
        if (!end_mark.empty()) {
            size_t end = s.find(end_mark, pos);
            if (end == std::string_view::npos) return false;
            pos = end + end_mark.size();
            continue;
        }
        size_t close = s.find('>', pos);
        if (close == std::string_view::npos) return false;
        std::string_view inner = s.substr(pos + 1, close - pos - 1);
        tag.closing = inner.starts_with('/');
        if (tag.closing) inner.remove_prefix(1);
        size_t name_end = 0;
        while (name_end < inner.size() && !is_space(inner[name_end]) && inner[name_end] != '/')
            ++name_end;
        std::string_view name = inner.substr(0, name_end);
        if (size_t colon = name.find(':'); colon != std::string_view::npos)
            name.remove_prefix(colon + 1);
        tag.name = text::ascii_lower(name);
        tag.attrs = inner.substr(name_end);
        tag.after = close + 1;
        pos = close + 1;
        return true;
    }
    return false;
}

// Decodes &amp; &lt; &gt; &quot; &apos; and &#N; / &#xN;. Anything else,
// a bare '&' included, stays as written.
std::string decode_entities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        size_t semi = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (auto [n, c] : kNamed)
            if (name == n) out += c, done = true;
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            bool ok = !digits.empty();
            for (char d : digits) {
                int v = d >= '0' && d <= '9'                            ? d - '0'
                        : hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f' ? (d | 0x20) - 'a' + 10
                                                                        : -1;
                if (v < 0 || cp > 0x10FFFF) ok = false;
                if (ok) cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            }
            if (ok && cp > 0 && cp <= 0x10FFFF) text::append_utf8(out, cp), done = true;
        }
        if (done) {
            i = semi;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The value of attribute `want` (lower case) in a tag's attribute text.
std::optional<std::string> attribute(std::string_view attrs, std::string_view want) {
    size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && (is_space(attrs[i]) || attrs[i] == '/')) ++i;
        size_t name_start = i;
        while (i < attrs.size() && !is_space(attrs[i]) && attrs[i] != '=' && attrs[i] != '/') ++i;
        std::string name = text::ascii_lower(attrs.substr(name_start, i - name_start));
        while (i < attrs.size() && is_space(attrs[i])) ++i;
        if (i >= attrs.size() || attrs[i] != '=') {
            if (name.empty()) ++i;
            continue;  // an attribute without a value
        }
        ++i;
        while (i < attrs.size() && is_space(attrs[i])) ++i;
        std::string_view value;
        if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
            size_t end = attrs.find(attrs[i], i + 1);
            if (end == std::string_view::npos) end = attrs.size();
            value = attrs.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t start = i;
            while (i < attrs.size() && !is_space(attrs[i])) ++i;
            value = attrs.substr(start, i - start);
        }
        if (name == want) return decode_entities(value);
    }
    return std::nullopt;
}

// ---- one reader per kind, each giving raw entries in order ----------------

// Calls `on_line(line, number)` for each line of `body`, trimmed, numbered
// from 1.
template <class OnLine>
void each_line(std::string_view body, OnLine on_line) {
    size_t number = 0;
    for (size_t pos = 0; pos < body.size();) {
        size_t end = body.find('\n', pos);
        if (end == std::string_view::npos) end = body.size();
        on_line(trim_ascii(body.substr(pos, end - pos)), ++number);
        pos = end + 1;
    }
}

// The number of a PLS key such as "File12" after `prefix`, or -1.
long pls_number(std::string_view key, std::string_view prefix) {
    if (!starts_with_nocase(key, prefix)) return -1;
    std::string_view digits = trim_ascii(key.substr(prefix.size()));
    if (digits.empty() || digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stol(std::string(digits));
}

std::vector<PlaylistItem> pls_entries(std::string_view body) {
    std::vector<std::pair<long, PlaylistItem>> numbered;
    std::unordered_map<long, std::string> titles;
    each_line(body, [&](std::string_view line, size_t number) {
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        std::string_view key = line.substr(0, eq);
        if (long n = pls_number(key, "file"); n >= 0)
            numbered.emplace_back(n, PlaylistItem{std::string(line.substr(eq + 1)), {}, number});
        else if (long t = pls_number(key, "title"); t >= 0)
            titles[t] = std::string(trim_ascii(line.substr(eq + 1)));
    });
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PlaylistItem> out;
    for (auto& [n, item] : numbered) {
        if (auto title = titles.find(n); title != titles.end()) item.title = title->second;
        out.push_back(std::move(item));
    }
    return out;
}

// The title of an "#EXTINF:duration[ attributes],title" line: the text after
// the first comma outside a quoted attribute value.
std::string extinf_title(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ',' && !quoted) return std::string(trim_ascii(line.substr(i + 1)));
    }
    return {};
}

std::vector<PlaylistItem> m3u_entries(std::string_view body) {
    std::vector<PlaylistItem> out;
    std::string title;  // from the #EXTINF line before the entry
    each_line(body, [&](std::string_view line, size_t number) {
        line = skip_bom_and_space(line);
        if (starts_with_nocase(line, "#extinf:")) title = extinf_title(line);
        if (line.empty() || line[0] == '#') return;
        out.push_back(PlaylistItem{std::string(line), std::move(title), number});
        title.clear();
    });
    return out;
}

// Counts lines up to a position that only moves forward.
class LineCounter {
public:
    explicit LineCounter(std::string_view s) : s_(s) {}
    size_t at(size_t pos) {
        pos = std::min(pos, s_.size());
        line_ +=
            static_cast<size_t>(std::count(s_.begin() + long(done_), s_.begin() + long(pos), '\n'));
        done_ = std::max(done_, pos);
        return line_;
    }

private:
    std::string_view s_;
    size_t done_ = 0;
    size_t line_ = 1;
};

// The text from `from` to the next tag, entities decoded, trimmed.
std::optional<std::string> element_text(std::string_view body, size_t from) {
    size_t end = body.find('<', from);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(trim_ascii(decode_entities(body.substr(from, end - from))));
}

// The entries of an ASX or XSPF body: `group` is the element that holds one
// entry and its title ("entry", "track"); `take` reads a location from a tag.
template <class Take>
std::vector<PlaylistItem> xml_entries(std::string_view body, std::string_view group, Take take) {
    std::vector<PlaylistItem> out;
    LineCounter lines(body);
    Tag tag;
    int depth = 0;      // inside a group: titles and locations outside one are the playlist's own
    size_t first = 0;   // the group's first entry in `out`
    std::string title;  // the group's title
    for (size_t pos = 0; next_tag(body, pos, tag);) {
        if (tag.name == group) {
            depth = tag.closing ? std::max(0, depth - 1) : depth + 1;
            first = out.size();
            title.clear();
        } else if (depth > 0 && !tag.closing && tag.name == "title") {
            title = element_text(body, tag.after).value_or("");
            for (size_t i = first; i < out.size(); ++i) out[i].title = title;
        } else if (depth > 0 || group == "entry") {
            if (auto location = take(body, tag))
                out.push_back(PlaylistItem{std::move(*location), title, lines.at(tag.after)});
        }
    }
    return out;
}

std::vector<PlaylistItem> asx_entries(std::string_view body) {
    return xml_entries(body, "entry", [](std::string_view, const Tag& tag) {
        std::optional<std::string> href;
        if (!tag.closing && (tag.name == "ref" || tag.name == "entryref"))
            href = attribute(tag.attrs, "href");
        return href;
    });
}

std::vector<PlaylistItem> xspf_entries(std::string_view body) {
    return xml_entries(body, "track", [](std::string_view text, const Tag& tag) {
        std::optional<std::string> location;
        if (!tag.closing && tag.name == "location") {
            size_t end = text.find('<', tag.after);
            if (end != std::string_view::npos)
                location = decode_entities(text.substr(tag.after, end - tag.after));
        }
        return location;
    });
}

}  // namespace

std::string_view playlist_kind_name(PlaylistKind kind) {
    switch (kind) {
        case PlaylistKind::Pls: return "pls";
        case PlaylistKind::M3u: return "m3u";
        case PlaylistKind::Asx: return "asx";
        case PlaylistKind::Xspf: return "xspf";
        case PlaylistKind::Hls: return "hls";
        case PlaylistKind::None: break;
    }
    return "none";
}

PlaylistKind detect_playlist(std::string_view content_type, std::string_view url,
                             std::string_view head) {
    head = skip_bom_and_space(head.substr(0, limits::kPlaylistSniffBytes));
    if (!is_text(head)) return PlaylistKind::None;
    const std::string lower = text::ascii_lower(head);
    if (lower.starts_with("[playlist]")) return PlaylistKind::Pls;
    if (lower.starts_with("#extm3u"))
        return lower.find("#ext-x-") != std::string::npos ? PlaylistKind::Hls : PlaylistKind::M3u;
    if (lower.starts_with("<")) {
        if (lower.find("<asx") != std::string::npos) return PlaylistKind::Asx;
        if (lower.find("xspf.org/ns") != std::string::npos ||
            lower.find("<playlist") != std::string::npos)
            return PlaylistKind::Xspf;
        return PlaylistKind::None;
    }
    // Audio never starts with a URL: a text answer that does is a bare M3U.
    if (lower.starts_with("http://") || lower.starts_with("https://")) return PlaylistKind::M3u;
    return kind_from_labels(content_type, url);
}

PlaylistEntries parse_playlist(PlaylistKind kind, std::string_view body,
                               std::string_view base_url) {
    PlaylistEntries result;
    std::unordered_set<std::string> seen;
    for (const PlaylistItem& item : playlist_items(kind, body.substr(0, limits::kPlaylistBytes))) {
        if (result.urls.size() >= limits::kPlaylistEntries) break;
        std::string_view trimmed = trim_ascii(item.location);
        if (trimmed.empty()) continue;
        auto resolved = net::resolve_url(base_url, net::escape_url_text(trimmed));
        if (!resolved || !net::is_http_url(*resolved)) {
            ++result.dropped;
            continue;
        }
        if (seen.insert(*resolved).second) result.urls.push_back(std::move(*resolved));
    }
    return result;
}

std::vector<PlaylistItem> playlist_items(PlaylistKind kind, std::string_view body) {
    switch (kind) {
        case PlaylistKind::Pls: return pls_entries(body);
        case PlaylistKind::M3u: return m3u_entries(body);
        case PlaylistKind::Asx: return asx_entries(body);
        case PlaylistKind::Xspf: return xspf_entries(body);
        case PlaylistKind::Hls:
        case PlaylistKind::None: break;
    }
    return {};
}

}  // namespace orvane::audio
