/*
 * Packs ADTS audio and ID3 tags into MPEG transport stream segments. The audio is cut into frames,
 * each is wrapped in a timestamped PES packet, and the writer splits that into 188-byte packets.
 * Every segment opens with the program tables, followed by its tag, if it has one, and its audio
 * frames. One writer serves the whole run, so packet counters, like the timestamps, carry on from
 * one segment to the next.
 */
#include "tests/support/mpegts.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>

namespace orvane::testing {
namespace {

constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kAudioPid = 0x100;
constexpr uint16_t kMetadataPid = 0x101;
constexpr uint8_t kAudioStreamId = 0xC0;
constexpr uint8_t kPrivateStream1 = 0xBD;  // where timed ID3 travels
constexpr uint64_t kFirstPts = 90000;      // one second in: any start will do

std::string be16(unsigned v) {
    return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

// CRC-32/MPEG-2 of a PSI section.
uint32_t crc32_mpeg(std::string_view data) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : data) {
        crc ^= uint32_t{b} << 24;
        // Bits go in from the top, highest first, and the result is not inverted at the end,
        // unlike the common zip CRC-32.
        for (int i = 0; i < 8; ++i) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

std::string section(uint8_t table_id, uint16_t id, const std::string& body) {
    std::string s(1, static_cast<char>(table_id));
    // The low 12 bits hold the length and the bits above are flags, so the body must stay short
    // enough not to reach them. A 4-byte body gives 13, written as B0 0D.
    s += be16(0xB000 | (body.size() + 9));  // 5 header bytes after the length, 4 of CRC
    s += be16(id);
    s += {'\xC1', '\0', '\0'};  // version 0, current; section 0 of 0
    s += body;
    // The checksum covers everything from the table id to the end of the body, so it is taken
    // before its own bytes are added.
    const uint32_t crc = crc32_mpeg(s);
    return s + be16(crc >> 16) + be16(crc & 0xFFFF);
}

std::string pts_field(uint64_t pts) {
    // The 33-bit time is split into 3, 15 and 15 bits, each group followed by a marker bit of 1.
    // 90000 becomes 21 00 05 BF 21.
    return {static_cast<char>(0x21 | ((pts >> 29) & 0x0E)), static_cast<char>(pts >> 22 & 0xFF),
            static_cast<char>(((pts >> 14) & 0xFE) | 1), static_cast<char>(pts >> 7 & 0xFF),
            static_cast<char>(((pts << 1) & 0xFE) | 1)};
}

std::string pes(uint8_t stream_id, std::string_view data, uint64_t pts) {
    std::string head = {'\x80', '\x80', '\x05'};  // PTS only
    head += pts_field(pts);
    // The length counts what follows the length field: 8 header bytes plus the data. It has 16
    // bits, so data over 65527 bytes is refused.
    const size_t length = head.size() + data.size();
    if (length > 0xFFFF) throw std::runtime_error("PES too long");
    return std::string{'\0', '\0', '\1', static_cast<char>(stream_id)} +
           be16(static_cast<unsigned>(length)) + head + std::string(data);
}

class Writer {
public:
    // Splits `payload` into 188-byte packets on `pid`, the first flagged as
    // a unit start; the last is filled with adaptation-field stuffing.
    void packets(uint16_t pid, std::string_view payload) {
        bool first = true;
        while (!payload.empty()) {
            const size_t n = std::min<size_t>(184, payload.size());
            // Each pid counts its own packets, modulo 16. The byte wrapping at 256 does not
            // disturb this, as 256 is a multiple of 16.
            const uint8_t cc = counters_[pid]++ & 0x0F;
            out_ += '\x47';
            out_ += static_cast<char>((first ? 0x40 : 0) | (pid >> 8));
            out_ += static_cast<char>(pid & 0xFF);
            if (n == 184) {
                out_ += static_cast<char>(0x10 | cc);
            } else {
                out_ += static_cast<char>(0x30 | cc);
                // With 100 bytes left, stuffing is 84: a length byte of 83, a zero flags byte and
                // 82 filler bytes, so 4 + 84 + 100 = 188. With 183 left, a length byte of 0 alone
                // fills the gap.
                const size_t stuffing = 184 - n;  // adaptation field, length byte included
                out_ += static_cast<char>(stuffing - 1);
                if (stuffing > 1) out_ += '\0' + std::string(stuffing - 2, '\xFF');
            }
            out_.append(payload.substr(0, n));
            payload.remove_prefix(n);
            first = false;
        }
    }
    // The zero byte in front is the pointer field: the section starts right after it.
    void psi(uint16_t pid, const std::string& sec) { packets(pid, std::string(1, '\0') + sec); }
    // Empties the output but keeps the counters, so a player joining the segments sees no gap.
    std::string take() { return std::exchange(out_, {}); }

private:
    std::string out_;
    std::map<uint16_t, uint8_t> counters_;
};

// The frames are views into the input, which must outlive them. A tail of fewer than 7 bytes, too
// short for a header, is ignored.
std::vector<std::string_view> adts_frames(std::string_view adts) {
    std::vector<std::string_view> frames;
    while (adts.size() >= 7) {
        auto b = [&](size_t i) {
            return static_cast<unsigned>(static_cast<unsigned char>(adts[i]));
        };
        if (b(0) != 0xFF || (b(1) & 0xF0) != 0xF0) throw std::runtime_error("not ADTS");
        // The 13-bit length spans three bytes and includes the header: 00, 2E and 7F give 368 + 3
        // = 371.
        const size_t length = ((b(3) & 0x03) << 11) | (b(4) << 3) | (b(5) >> 5);
        // The lower bound also keeps a length of 0 from looping forever.
        if (length < 7 || length > adts.size()) throw std::runtime_error("ADTS frame cut short");
        frames.push_back(adts.substr(0, length));
        adts.remove_prefix(length);
    }
    return frames;
}

unsigned adts_rate(std::string_view frame) {
    static constexpr std::array<unsigned, 13> kRates = {
        96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    // The index is four bits of the third byte: 0x50 gives 4, which is 44100 Hz.
    const unsigned index = (static_cast<unsigned char>(frame[2]) >> 2) & 0x0F;
    if (index >= kRates.size()) throw std::runtime_error("ADTS rate index");
    return kRates[index];
}

}  // namespace

std::string id3_title_tag(const std::string& title) {
    // Seven bits go into each byte, leaving the top bit clear: 200 is written as 00 00 01 48.
    auto syncsafe = [](size_t n) {
        return std::string{static_cast<char>((n >> 21) & 0x7f), static_cast<char>((n >> 14) & 0x7f),
                           static_cast<char>((n >> 7) & 0x7f), static_cast<char>(n & 0x7f)};
    };
    // The frame size counts the encoding byte (3, UTF-8) as well as the title. The two zero flag
    // bytes need an explicit length, as a plain literal would end at the first.
    std::string frame =
        "TIT2" + syncsafe(title.size() + 1) + std::string("\0\0", 2) + '\x03' + title;
    return "ID3" + std::string{4, 0, 0} + syncsafe(frame.size()) + frame;
}

std::vector<std::string> mpegts_segments(std::string_view adts, size_t frames_per_segment,
                                         const std::vector<std::string>& tags,
                                         const TimedId3Options& options) {
    const auto frames = adts_frames(adts);
    if (frames.empty() || frames_per_segment == 0) return {};
    const unsigned rate = adts_rate(frames.front());

    // Points program 1 to the PMT. A pid has 13 bits, and 0xE000 sets the three reserved bits
    // above it.
    const std::string pat = section(0x00, 1, be16(1) + be16(0xE000 | kPmtPid));
    // metadata_descriptor: application format 0xFFFF with its identifier,
    // format 0xFF with its identifier, service 0, no decoder config.
    std::string descriptor =
        "\xFF\xFF"
        "ID3 "
        "\xFF"
        "ID3 " +
        std::string(1, '\0') + "\x0F";
    // Tag and length byte come before the 13 bytes built above, so the whole descriptor takes 15.
    descriptor = "\x26" + std::string(1, static_cast<char>(descriptor.size())) + descriptor;
    // Without the descriptor the metadata stream is still listed, with a descriptor length of 0.
    if (!options.descriptor) descriptor.clear();
    std::string streams = std::string{'\x0F'} + be16(0xE000 | kAudioPid) + be16(0xF000);
    streams += std::string{'\x15'} + be16(0xE000 | kMetadataPid) +
               be16(0xF000 | static_cast<unsigned>(descriptor.size())) + descriptor;
    const std::string pmt = section(0x02, 1, be16(0xE000 | kAudioPid) + be16(0xF000) + streams);

    Writer w;
    std::vector<std::string> segments;
    for (size_t first = 0; first < frames.size(); first += frames_per_segment) {
        const size_t index = segments.size();
        // Repeated in every segment so that a player can start at any of them.
        w.psi(0, pat);
        w.psi(kPmtPid, pmt);
        const size_t end = std::min(frames.size(), first + frames_per_segment);
        for (size_t f = first; f < end; ++f) {
            // A frame holds 1024 samples and the clock runs at 90 kHz. Since f counts from the
            // start of the audio, times go on across segments, and rounding does not add up: at
            // 44100 Hz frame 1 gets 90000 + 2089.
            const uint64_t pts = kFirstPts + uint64_t{f} * 1024 * 90000 / rate;
            // The tag goes out ahead of the segment's first audio frame with the same time. An
            // empty tag, or a segment past the end of the list, sends none.
            if (f == first && index < tags.size() && !tags[index].empty())
                w.packets(kMetadataPid, pes(kPrivateStream1, tags[index], pts));
            w.packets(kAudioPid, pes(kAudioStreamId, frames[f], pts));
        }
        segments.push_back(w.take());
    }
    return segments;
}

}  // namespace orvane::testing
