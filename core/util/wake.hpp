#pragma once
// A wake-up line for a thread that waits in poll(): any thread, and a signal
// handler, can poke it; the waiting thread watches fd() and drains it.

namespace orvane {

class Wake {
public:
    // An eventfd; a Wake that could not get one has fd() == -1 and pokes
    // nothing (the waiter then only sees its own time-outs).
    Wake();
    ~Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    int fd() const { return fd_; }

    // Makes fd() readable. Async-signal-safe; never blocks.
    void poke() const noexcept { poke_fd(fd_); }
    // Makes fd() unreadable again; true when it had been poked.
    bool drain() const noexcept;

    // poke() for a bare descriptor (for signal handlers that keep only the
    // number); does nothing for -1.
    static void poke_fd(int fd) noexcept;

private:
    int fd_ = -1;
};

}  // namespace orvane
