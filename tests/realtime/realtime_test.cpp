// The output thread's own work is lock-free and allocation-free: while a
// station plays, a second one cross-fades in and Stop fades out, every
// operator new, operator delete and mutex lock made on that thread is
// counted (ALSA's own locks inside its calls aside: they are the device's).

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "app/audio/engine.hpp"
#include "tests/audio/media.hpp"
#include "tests/support/alsa_capture.hpp"
#include "tests/support/audio_stream_server.hpp"
#include "tests/support/temp_dir.hpp"

#ifdef ORVANE_SANITIZED

// A sanitizer owns operator new and the lock functions: nothing to count.
TEST(RealTimePath, IsCountedOnlyWithoutASanitizer) { GTEST_SKIP(); }

#else

// <resolv.h>, which the test server's headers include, makes p_type a macro.
#undef p_type

namespace {

// Set on the output thread by the engine's device hook.
thread_local bool t_output = false;
std::atomic<long> g_news{0};
std::atomic<long> g_deletes{0};
std::atomic<long> g_locks{0};
std::atomic<long> g_periods{0};

// Where libasound's code lies in memory: a lock taken from there is ALSA's.
struct Range {
    uintptr_t from, to;
};
std::vector<Range>* g_alsa = nullptr;

int note_alsa(dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libasound") == nullptr)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        g_alsa->push_back({start, start + ph.p_memsz});
    }
    return 0;
}

bool from_alsa(void* caller) {
    const auto at = reinterpret_cast<uintptr_t>(caller);
    for (const Range& r : *g_alsa)
        if (at >= r.from && at < r.to) return true;
    return false;
}

}  // namespace

// GCC sees the replaced delete's free() meet the replaced new's malloc()
// through the callers it inlines, and takes them for new and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
    if (t_output) ++g_news;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (t_output && p != nullptr) ++g_deletes;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (t_output && g_alsa != nullptr && !from_alsa(__builtin_return_address(0))) ++g_locks;
    return real(m);
}
extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) {
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    if (t_output && g_alsa != nullptr && !from_alsa(__builtin_return_address(0))) ++g_locks;
    return real(m);
}

namespace orvane::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Counts {
    long news, deletes, locks, periods;
};
Counts counts() { return {g_news.load(), g_deletes.load(), g_locks.load(), g_periods.load()}; }

// Waits up to 10 s for a status that meets `pred`.
template <class Pred>
bool wait_for(AudioEngine& e, Pred pred) {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        while (auto s = e.next_status())
            if (pred(*s)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

bool is_playing(const Status& s) { return std::holds_alternative<status::Playing>(s); }
bool is_idle(const Status& s) { return std::holds_alternative<status::Idle>(s); }

TEST(RealTimePath, TheOutputThreadNeitherLocksNorAllocatesWhilePlayingFadingAndStopping) {
    std::vector<Range> alsa;
    g_alsa = &alsa;
    dl_iterate_phdr(&note_alsa, nullptr);
    ASSERT_FALSE(alsa.empty()) << "libasound is not loaded";

    testing::TempDir dir;
    testing::AlsaCapture cap(dir.path());
    cap.activate();
    testing::AudioStreamServer server;
    const auto& mp3 = test::all_media_kinds().front();
    server.add("/a", testing::ServedStream{.body = test::make_media(dir.path(), mp3, 440, 6)});
    server.add("/b", testing::ServedStream{.body = test::make_media(dir.path(), mp3, 880, 6)});

    // Asked before each device write, on the output thread.
    auto spawned = AudioEngine::spawn({.device_fault = [] {
        t_output = true;
        ++g_periods;
        return 0;
    }});
    ASSERT_TRUE(spawned) << spawned.error().message;
    AudioEngine& engine = *spawned;
    engine.set_volume(1.0f);
    engine.play(server.url("/a"));
    ASSERT_TRUE(wait_for(engine, is_playing));
    // From the fade-in on.
    std::this_thread::sleep_for(100ms);
    const Counts before = counts();
    std::this_thread::sleep_for(1s);
    engine.play(server.url("/b"));
    ASSERT_TRUE(wait_for(engine, is_playing));
    // Through the cross-fade.
    std::this_thread::sleep_for(1s);
    engine.stop();
    ASSERT_TRUE(wait_for(engine, is_idle));
    const Counts after = counts();

    EXPECT_GT(after.periods - before.periods, 40) << "the output thread hardly ran";
    EXPECT_EQ(after.news - before.news, 0) << "operator new on the output thread";
    EXPECT_EQ(after.deletes - before.deletes, 0) << "operator delete on the output thread";
    EXPECT_EQ(after.locks - before.locks, 0) << "mutex locks on the output thread";
}

// The count itself works: a lock and an allocation on a marked thread are
// seen, and ALSA's range does not hide our own calls.
TEST(RealTimePath, TheCountSeesLocksAndAllocationsOfAMarkedThread) {
    std::vector<Range> alsa;
    g_alsa = &alsa;
    dl_iterate_phdr(&note_alsa, nullptr);
    const Counts before = counts();
    std::thread([] {
        t_output = true;
        std::mutex mu;
        { std::lock_guard lock(mu); }
        auto* p = new std::vector<int>(10);
        delete p;
    }).join();
    const Counts after = counts();
    EXPECT_EQ(after.locks - before.locks, 1);
    EXPECT_GE(after.news - before.news, 2);
    EXPECT_GE(after.deletes - before.deletes, 2);
}

}  // namespace
}  // namespace orvane::audio

#endif
