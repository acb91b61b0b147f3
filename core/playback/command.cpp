#include "core/playback/command.hpp"

#include <utf8proc.h>

#include <cstdio>

#include "core/text/text.hpp"

namespace orvane::audio {

namespace {

// Characters with no visible form of their own: controls, format characters,
// separators other than the plain space, surrogates, private use and
// unassigned code points.
bool is_printable(char32_t cp) {
    if (cp == U' ') return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP: return false;
        default: return true;
    }
}

// Appends `s` in double quotes with quotes, backslashes and non-printable
// characters escaped, so a status line is always one line of visible text.
void append_quoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (size_t pos = 0; pos < s.size();) {
        char32_t cp = text::next_scalar(s, pos);
        switch (cp) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        if (is_printable(cp)) {
            text::append_utf8(out, cp);  // invalid bytes come out as U+FFFD
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
            out += buf;
        }
    }
    out.push_back('"');
}

}  // namespace

std::string to_text(const Status& s) {
    struct Visitor {
        std::string operator()(const status::Idle& i) const {
            if (i.reason.empty()) return "Idle";
            std::string out = "Idle(";
            append_quoted(out, i.reason);
            return out + ")";
        }
        std::string operator()(const status::Buffering&) const { return "Buffering"; }
        std::string operator()(const status::Playing& p) const {
            std::string out = "Playing { sample_rate: " + std::to_string(p.sample_rate) +
                              ", channels: " + std::to_string(p.channels) + ", title: ";
            if (p.title) {
                out += "Some(";
                append_quoted(out, *p.title);
                out += ")";
            } else {
                out += "None";
            }
            return out + " }";
        }
        std::string operator()(const status::Error& e) const {
            std::string out = "Error(";
            append_quoted(out, e.message);
            return out + ")";
        }
        std::string operator()(const status::Reconnecting& r) const {
            std::string out = "Reconnecting { attempt: " + std::to_string(r.attempt) + ", reason: ";
            append_quoted(out, r.reason);
            return out + " }";
        }
    };
    return std::visit(Visitor{}, s);
}

}  // namespace orvane::audio
