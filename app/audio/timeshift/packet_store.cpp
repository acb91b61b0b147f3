#include "app/audio/timeshift/packet_store.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "app/log/logger.hpp"
#include "core/text/text.hpp"
#include "core/timeshift/seek_plan.hpp"
#include "core/util/limits.hpp"

namespace orvane::audio::timeshift {
namespace {

// A packet as it lies in the spool: this head, then its bytes.
struct RecordHead {
    int64_t at_us;
    int64_t pts;
    int64_t dts;
    int32_t duration_us;
    int32_t duration;
    uint32_t size;
    uint32_t part;
    int32_t flags;
    uint32_t skip_start;
    uint32_t skip_end;
    uint32_t reserved;
};
static_assert(std::is_trivially_copyable_v<RecordHead>);
constexpr uint64_t kHead = sizeof(RecordHead);
// Most audio packets are smaller (MP3 at 320 kb/s: 1044 bytes): read with
// their head at once.
constexpr size_t kUsualPacket = 2048;

// Marks get ids unique in the whole run: the song list names them across
// stations.
std::atomic<uint64_t> g_next_mark{1};

// A heard position this close to live is live.
constexpr int64_t kLiveSlackUs = kLiveSlackMs * 1000;

}  // namespace

PacketStore::PacketStore(StoreOptions options, Sender<EngineNotice> notices)
    : options_(std::move(options)), notices_(std::move(notices)) {
    if (options_.keep_us > 0 && !options_.folder.empty()) {
        auto file = file_spool(options_.folder, options_.max_bytes);
        if (file) {
            spool_ = std::move(*file);
            return;
        }
        tell_timeshift_off(file.error().message);
    }
    spool_ = memory_spool(kMemoryBytes);
}

int64_t PacketStore::now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint32_t PacketStore::add_part(SharedCodecParams params, bool resumed) {
    std::lock_guard lock(mu_);
    const uint32_t id = parts_.empty() ? 1 : parts_.back().id + 1;
    parts_.push_back({id, std::move(params), resumed});
    clock_.new_part();
    if (id == 1) {
        pace_since_ = std::chrono::steady_clock::now();
        pace_from_us_ = clock_.end_us();
    }
    return id;
}

bool PacketStore::append(const StoredPacket& p, std::optional<std::string> title, bool joined) {
    bool pending = false;
    {
        std::lock_guard lock(mu_);
        const auto tb = parts_.empty() ? AVRational{1, 1} : parts_.back().params->time_base();
        Placed placed;
        placed.at_us = clock_.place(p.pts == AV_NOPTS_VALUE ? std::nullopt : std::optional(p.pts),
                                    p.duration, {tb.num, tb.den});
        placed.end_us = clock_.end_us();
        placed.part = parts_.empty() ? 0 : parts_.back().id;
        if (placed.part != newest_part_) part_start_us_ = placed.at_us;
        if (title) {
            // A song joined in its middle began before what was received:
            // its mark goes at the start of the connection.
            Mark m{g_next_mark++, joined ? part_start_us_ : placed.at_us, now_ms(),
                   std::move(title)};
            m.partial = joined;
            m.announced_us = placed.at_us;
            if (recording_) keep_mark(m, recording_station_);
            marks_.push_back(std::move(m));
            // Past the cap the oldest song loses its mark, as if it had
            // fallen out of the buffer (long since written if kept).
            if (marks_.size() > limits::kTimeshiftMarks) marks_.pop_front();
        }
        write_record(p, placed);
        pending = pending_keeps_ > 0;
        // Only a decoder waiting for packets needs to know; one waiting for
        // room in its ring would wake for nothing.
        if (!reader_waits_) return pending;
    }
    changed_.notify_all();
    return pending;
}

void PacketStore::write_record(const StoredPacket& p, const Placed& at) {
    if (kHead + p.data.size() > spool_->capacity() / 4) return;  // no packet is that large
    const uint64_t pos = spool_->end();
    // An entry at each part's first packet: decoding can only start there.
    if (points_.empty() || at.at_us >= points_.back().at_us + kIndexStepUs ||
        at.part != newest_part_)
        points_.push_back({at.at_us, pos, at.part});
    RecordHead head{at.at_us,
                    p.pts,
                    p.dts,
                    static_cast<int32_t>(at.end_us - at.at_us),
                    static_cast<int32_t>(p.duration),
                    static_cast<uint32_t>(p.data.size()),
                    at.part,
                    p.flags,
                    p.skip_start,
                    p.skip_end,
                    0};
    // One write a packet, through a buffer kept from packet to packet.
    std::vector<uint8_t>& bytes = record_;
    bytes.resize(kHead + p.data.size());
    std::memcpy(bytes.data(), &head, kHead);
    std::copy(p.data.begin(), p.data.end(), bytes.begin() + kHead);
    if (auto put = spool_->append(bytes); !put) {
        fall_back_to_memory(put.error().message);
        if (!points_.empty() && points_.back().pos == pos) points_.back().pos = spool_->end();
        if (auto again = spool_->append(bytes); !again) return;
    }
    newest_at_ = at.at_us;
    newest_part_ = at.part;
    drop_old();
}

void PacketStore::fall_back_to_memory(const std::string& why) {
    // What is not heard yet moves to memory (as much as fits); the rest
    // of the file goes with it.
    const uint64_t from = std::max(cursor_set_ ? cursor_ : spool_->begin(), spool_->begin());
    const uint64_t n = std::min<uint64_t>(spool_->end() - from, kMemoryBytes / 2);
    const uint64_t start = spool_->end() - n;
    std::vector<uint8_t> keep(static_cast<size_t>(n));
    auto old = spool_->read(start, keep);
    auto memory = memory_spool(kMemoryBytes, start);
    if (old && n > 0) (void)memory->append(keep);
    spool_ = std::move(memory);
    // Only whole records from an index entry on are found again.
    while (!points_.empty() && points_.front().pos < start) points_.pop_front();
    // When all that was not heard moved, its first record is the decoder's
    // next: an entry there, so the stretch up to the next entry (a quarter
    // of a second) is not dropped under it.
    uint64_t after = start;
    if (start == from && (points_.empty() || points_.front().pos > start))
        if (auto first = read_at(start, &after))
            points_.push_front({first->at_us, start, first->part});
    if (!points_.empty()) spool_->drop_before(points_.front().pos);
    tell_timeshift_off(why);
}

void PacketStore::tell_timeshift_off(const std::string& why) {
    // The reason may name a folder from the environment.
    const std::string text = text::sanitize("time-shift off: " + why);
    notices_.send({EngineNotice::Kind::TimeshiftOff, text});
    logger::log(text);
}

const StreamPart* PacketStore::find_part(uint32_t id) const {
    for (const StreamPart& p : parts_)
        if (p.id == id) return &p;
    return nullptr;
}

void PacketStore::drop_old() {
    // With time-shift the last minutes are kept, heard or not (a pause
    // longer than that loses its oldest part); without it, what was heard
    // goes at once, and what was not stays as far as memory holds it.
    const bool keep = timeshift_on();
    const int64_t floor_us = keep ? newest_at_ - options_.keep_us : INT64_MIN;
    const uint64_t floor_pos = spool_->begin();
    const uint64_t heard_pos = !keep && cursor_set_ ? cursor_ : 0;
    while (points_.size() > 1 && (points_.front().pos < floor_pos || points_[1].at_us <= floor_us ||
                                  points_[1].pos <= heard_pos))
        points_.pop_front();
    if (!points_.empty() && points_.front().pos < floor_pos) points_.pop_front();
    if (points_.empty()) return;
    spool_->drop_before(points_.front().pos);
    const int64_t start = points_.front().at_us;
    // The song whose start fell out keeps its title, from the buffer's start.
    while (marks_.size() > 1 && marks_[1].at_us <= start) marks_.pop_front();
    if (!marks_.empty() && marks_.front().at_us < start) {
        marks_.front().at_us = start;
        marks_.front().partial = true;
    }
    const uint32_t oldest_part = points_.front().part;
    while (parts_.size() > 1 && parts_.front().id < oldest_part) parts_.erase(parts_.begin());
}

void PacketStore::finish(StreamEnd end) {
    {
        std::lock_guard lock(mu_);
        end_ = std::move(end);
    }
    changed_.notify_all();
}

bool PacketStore::pace(const std::stop_token& stop) {
    std::unique_lock lock(mu_);
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - pace_since_)
                                 .count();
        const int64_t ahead = clock_.end_us() - pace_from_us_ - elapsed;
        // Time without audio (a drop) is no credit for a burst later.
        if (ahead < 0) pace_from_us_ += ahead;
        // A buffer in memory is never overwritten before it is heard: the
        // receiver waits for the decoder instead (only a station far above
        // radio bitrates fills it within the lead).
        const bool full = !timeshift_on() && unheard_bytes() > spool_->capacity() / 4 * 3;
        if (ahead <= kReadAheadUs && !full) return !stop.stop_requested();
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::microseconds(full ? 100'000 : ahead - kReadAheadUs);
        receiver_waits_ = true;
        changed_.wait_until(lock, stop, until, [] { return false; });
        receiver_waits_ = false;
        if (stop.stop_requested()) return false;
    }
}

std::optional<std::string> PacketStore::last_title() const {
    std::lock_guard lock(mu_);
    if (marks_.empty()) return std::nullopt;
    return marks_.back().title;
}

std::optional<StoredPacket> PacketStore::read_at(uint64_t pos, uint64_t* next) const {
    if (pos < spool_->begin() || pos + kHead > spool_->end()) return std::nullopt;
    // The head and as much of a usual packet as is there, in one read.
    const size_t first =
        static_cast<size_t>(std::min<uint64_t>(kHead + kUsualPacket, spool_->end() - pos));
    uint8_t ahead[kHead + kUsualPacket];
    if (!spool_->read(pos, std::span(ahead, first))) return std::nullopt;
    RecordHead head{};
    std::memcpy(&head, ahead, kHead);
    if (pos + kHead + head.size > spool_->end()) return std::nullopt;
    StoredPacket p;
    p.at_us = head.at_us;
    p.end_us = head.at_us + head.duration_us;
    p.part = head.part;
    p.pts = head.pts;
    p.dts = head.dts;
    p.duration = head.duration;
    p.flags = head.flags;
    p.skip_start = head.skip_start;
    p.skip_end = head.skip_end;
    p.data.resize(head.size);
    const size_t got = std::min<size_t>(head.size, first - kHead);
    std::memcpy(p.data.data(), ahead + kHead, got);
    if (got < head.size && !spool_->read(pos + kHead + got, std::span(p.data).subspan(got)))
        return std::nullopt;
    *next = pos + kHead + head.size;
    return p;
}

void PacketStore::report(Status s) {
    {
        std::lock_guard lock(mu_);
        reports_.push_back({spool_->end(), std::move(s)});
    }
    changed_.notify_all();
}

Take PacketStore::next(const std::stop_token& stop) {
    std::unique_lock lock(mu_);
    auto report_due = [&] {
        return !reports_.empty() &&
               reports_.front().pos <= (cursor_set_ ? cursor_ : spool_->begin());
    };
    auto ready = [&] {
        return seek_ || end_ || (!points_.empty() && (!cursor_set_ || cursor_ < spool_->end()));
    };
    reader_waits_ = true;
    changed_.wait(lock, stop, [&] { return report_due() || ready(); });
    reader_waits_ = false;
    if (report_due() && !stop.stop_requested()) {
        take::Report r{std::move(reports_.front().status)};
        reports_.pop_front();
        return r;
    }
    if (stop.stop_requested()) return take::Stopped{};
    if (seek_) {
        const Seek to = *seek_;
        seek_.reset();
        const auto times = mark_times();
        const int64_t target =
            ::orvane::timeshift::seek_target({heard_us_, start_us(), live_us(), times}, to);
        shifted_ = paused_ || target < live_us() - kLiveSlackUs;
        heard_us_ = target;
        return jump_to(target);
    }
    if (!points_.empty() && !cursor_set_) {
        cursor_ = points_.front().pos;
        cursor_set_ = true;
    }
    if (!points_.empty() && cursor_ < points_.front().pos) {
        // What was to be heard next fell out of the buffer (a long pause).
        const int64_t from = heard_us_;
        cursor_ = points_.front().pos;
        lost_us_ += std::max<int64_t>(0, points_.front().at_us - from);
        heard_us_ = points_.front().at_us;
        return take::Jumped{points_.front().at_us, false};
    }
    if (cursor_ < spool_->end()) {
        uint64_t next = cursor_;
        auto p = read_at(cursor_, &next);
        if (!p) {
            // Overwritten under the cursor: go on from the oldest entry.
            cursor_ = points_.empty() ? spool_->end() : points_.front().pos;
            return take::Jumped{points_.empty() ? heard_us_ : points_.front().at_us, false};
        }
        cursor_ = next;
        if (receiver_waits_) changed_.notify_all();
        return take::Packet{std::move(*p)};
    }
    return take::End{*end_};
}

Take PacketStore::jump_to(int64_t target_us) {
    // The last index entry far enough before the target to warm up.
    auto it = std::upper_bound(points_.begin(), points_.end(), target_us - kWarmUpUs,
                               [](int64_t t, const Point& p) { return t < p.at_us; });
    if (it != points_.begin()) --it;
    if (it != points_.end()) cursor_ = it->pos;
    cursor_set_ = true;
    return take::Jumped{target_us, true};
}

std::optional<StreamPart> PacketStore::part(uint32_t id) const {
    std::lock_guard lock(mu_);
    if (const StreamPart* p = find_part(id)) return *p;
    return std::nullopt;
}

void PacketStore::set_heard(int64_t at_us) {
    std::lock_guard lock(mu_);
    heard_us_ = at_us;
    if (!shifted_ && !paused_) {
        lag_us_ = std::clamp<int64_t>(clock_.end_us() - at_us, 0, kReadAheadUs);
    } else if (!paused_ && at_us >= live_us() - kLiveSlackUs / 2) {
        shifted_ = false;  // caught up with live
    }
}

std::optional<std::pair<uint64_t, std::string>> PacketStore::title_after(uint64_t after,
                                                                         int64_t at_us) const {
    std::lock_guard lock(mu_);
    for (const Mark& m : marks_) {
        if (m.id <= after || !m.title) continue;
        if (m.announced_us > at_us) return std::nullopt;
        return std::pair(m.id, *m.title);
    }
    return std::nullopt;
}

void PacketStore::wait_for_change(const std::stop_token& stop, std::chrono::milliseconds t) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, stop, t, [&] { return seek_.has_value(); });
}

bool PacketStore::seek_pending() const {
    std::lock_guard lock(mu_);
    return seek_.has_value();
}

uint64_t PacketStore::unheard_bytes() const {
    const uint64_t from = cursor_set_ ? std::max(cursor_, spool_->begin()) : spool_->begin();
    return spool_->end() - std::min(from, spool_->end());
}

uint64_t PacketStore::mark_before(int64_t at_us) const {
    std::lock_guard lock(mu_);
    uint64_t before = 0, last = 0;
    for (const Mark& m : marks_) {
        if (m.announced_us > at_us) break;
        before = last;
        last = m.id;
    }
    return before;
}

int64_t PacketStore::start_us() const { return points_.empty() ? 0 : points_.front().at_us; }

int64_t PacketStore::live_us() const { return std::max(start_us(), clock_.end_us() - lag_us_); }

std::vector<int64_t> PacketStore::mark_times() const {
    std::vector<int64_t> times;
    times.reserve(marks_.size());
    for (const Mark& m : marks_) times.push_back(m.at_us);
    return times;
}

std::optional<size_t> PacketStore::heard_song() const {
    auto times = mark_times();
    return ::orvane::timeshift::song_at(times, heard_us_);
}

void PacketStore::seek(Seek to) {
    {
        std::lock_guard lock(mu_);
        seek_ = to;
    }
    changed_.notify_all();
}

void PacketStore::set_paused(bool on) {
    std::lock_guard lock(mu_);
    paused_ = on;
    if (on) shifted_ = true;
}

void PacketStore::keep_mark(Mark& m, const std::string& station) {
    if (m.kept) return;
    m.kept = true;
    m.pending = true;
    ++pending_keeps_;
    m.station = station;
}

void PacketStore::keep(std::optional<uint64_t> mark, std::string station) {
    std::lock_guard lock(mu_);
    Mark* m = nullptr;
    if (mark) {
        for (Mark& each : marks_)
            if (each.id == *mark) m = &each;
    } else if (auto song = heard_song()) {
        m = &marks_[*song];
    }
    if (m == nullptr) {
        notices_.send({EngineNotice::Kind::KeepFailed,
                       marks_.empty() ? "nothing to keep: the station sends no song titles"
                                      : "nothing to keep: that song is no longer in the buffer"});
        return;
    }
    if (m->kept) {
        notices_.send({EngineNotice::Kind::KeepFailed, "already kept"});
        return;
    }
    keep_mark(*m, station);
    if (m == &marks_.back() && !end_)
        notices_.send({EngineNotice::Kind::Kept, "keeping the song until it ends"});
}

void PacketStore::set_recording(bool on, std::string station) {
    std::lock_guard lock(mu_);
    recording_ = on;
    recording_station_ = station;
    if (on)
        if (auto song = heard_song()) keep_mark(marks_[*song], station);
}

std::vector<KeepJob> PacketStore::due_keeps(bool ending) {
    std::lock_guard lock(mu_);
    std::vector<KeepJob> jobs;
    pending_keeps_ = 0;
    for (size_t i = 0; i < marks_.size(); ++i) {
        Mark& m = marks_[i];
        if (!m.pending) continue;
        const bool complete = i + 1 < marks_.size();
        if (!complete && !ending) {
            ++pending_keeps_;
            continue;
        }
        m.pending = false;
        jobs.push_back({m.id, m.at_us, complete ? std::optional(marks_[i + 1].at_us) : std::nullopt,
                        m.title, m.station, m.clock_ms, m.partial || !complete});
    }
    return jobs;
}

void PacketStore::read_range(
    int64_t from_us, std::optional<int64_t> to_us,
    const std::function<bool(const StoredPacket&, const StreamPart&)>& each) const {
    uint64_t pos = 0;
    {
        std::lock_guard lock(mu_);
        auto it = std::upper_bound(points_.begin(), points_.end(), from_us,
                                   [](int64_t t, const Point& p) { return t < p.at_us; });
        if (it != points_.begin()) --it;
        if (it == points_.end()) return;
        pos = it->pos;
    }
    for (;;) {
        std::optional<StoredPacket> p;
        std::optional<StreamPart> part;
        {
            std::lock_guard lock(mu_);
            uint64_t next = pos;
            p = read_at(pos, &next);
            if (!p) return;
            pos = next;
            if (const StreamPart* s = find_part(p->part)) part = *s;
        }
        if (to_us && p->at_us >= *to_us) return;
        if (p->at_us < from_us || !part) continue;
        if (!each(*p, *part)) return;
    }
}

TimeshiftView PacketStore::view() const {
    std::lock_guard lock(mu_);
    TimeshiftView v;
    v.available = timeshift_on() && !points_.empty();
    v.paused = paused_;
    v.recording = recording_;
    const int64_t start = start_us();
    const int64_t behind = shifted_ ? live_us() - heard_us_ : 0;
    v.behind_ms = behind >= kLiveSlackUs ? behind / 1000 : 0;
    v.position_ms = std::max<int64_t>(0, heard_us_ - start) / 1000;
    v.length_ms = std::max<int64_t>(0, live_us() - start) / 1000;
    v.lost_ms = lost_us_ / 1000;
    const auto song = heard_song();
    for (size_t i = 0; i < marks_.size(); ++i) {
        const Mark& m = marks_[i];
        v.marks.push_back({m.id, m.clock_ms, std::max<int64_t>(0, m.at_us - start) / 1000,
                           m.title.value_or(""), m.kept, song && *song == i});
    }
    return v;
}

}  // namespace orvane::audio::timeshift
