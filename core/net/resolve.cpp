/*
 * Turns a host name into the names its addresses point back to, with one forward lookup and then
 * one reverse lookup per address on a single c-ares channel. names_behind puts the questions, and
 * settle polls the channel's sockets so that c-ares can proceed and run the callbacks. These fill
 * the shared Answers and count down its open questions, which tells settle when to end. The
 * callbacks run on the calling thread inside c-ares calls, so Answers needs no lock.
 */
#include "core/net/resolve.hpp"

#include <ares.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/util/wake.hpp"

namespace orvane::net {
namespace {

using Clock = std::chrono::steady_clock;

struct ChannelDeleter {
    void operator()(ares_channeldata* c) const { ares_destroy(c); }
};
using Channel = std::unique_ptr<ares_channeldata, ChannelDeleter>;

struct AddressesDeleter {
    void operator()(ares_addrinfo* a) const { ares_freeaddrinfo(a); }
};

// What the callbacks leave for the loop. Outlives the channel, whose
// destruction calls the callbacks of the questions still open.
struct Answers {
    // Raised before each question and lowered by its callback, on failure too; settle waits for 0.
    int open = 0;
    // Set by the forward lookup alone; a failed reverse lookup leaves no trace here.
    int status = ARES_SUCCESS;
    std::unique_ptr<ares_addrinfo, AddressesDeleter> addresses;
    std::vector<std::string> names;
};

Error lookup_error(int status) {
    return Error(std::string("dns lookup failed: ") + ares_strerror(status));
}

Result<Channel> open_channel() {
    // Only sets up Windows sockets elsewhere; still, once and first.
    static const int library = ares_library_init(ARES_LIB_INIT_ALL);
    // The static keeps the first call's result, so a failed set-up is reported again by later
    // calls, not retried.
    if (library != ARES_SUCCESS) return lookup_error(library);
    ares_options o{};
    o.timeout = 2000;  // ms a server may take per try
    o.tries = 2;
    int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
    const char* test_server = std::getenv(kTestDnsServerEnv);
    bool use_test_server = test_server != nullptr && *test_server != '\0';
    // "b" means DNS queries without the hosts file. The array stands outside the if because
    // o.lookups still points to it when ares_init_options runs.
    char dns_only[] = "b";
    if (use_test_server) {
        o.lookups = dns_only;
        mask |= ARES_OPT_LOOKUPS;
    }
    ares_channel raw = nullptr;
    if (int rc = ares_init_options(&raw, &o, mask); rc != ARES_SUCCESS) return lookup_error(rc);
    Channel channel(raw);
    if (use_test_server) {
        if (int rc = ares_set_servers_ports_csv(raw, test_server); rc != ARES_SUCCESS)
            return lookup_error(rc);
    }
    return channel;
}

int milliseconds_of(const timeval& tv) {
    // Rounds up: 1500 µs gives (1500 + 999) / 1000 = 2 ms. Rounded down, a wait under 1 ms would
    // become 0 and settle would spin.
    return static_cast<int>(tv.tv_sec * 1000 + (tv.tv_usec + 999) / 1000);
}

// Pokes the lookup's wake-up line when a stop is asked for.
struct PokeWake {
    const Wake* wake;
    void operator()() const { wake->poke(); }
};

// Runs the channel until every question is answered, a stop is asked for or
// the deadline passes.
Result<void> settle(ares_channel channel, const Answers& answers, const LookupOptions& options,
                    Clock::time_point deadline) {
    Wake wake;
    // Declared after wake, so it is unregistered before the object it points to goes. If a stop
    // was already asked for, it pokes right here.
    std::stop_callback<PokeWake> on_stop(options.stop, PokeWake{&wake});
    while (answers.open > 0) {
        if (options.stop.stop_requested()) return Error("stopped");
        const auto now = Clock::now();
        if (now >= deadline)
            return Error("dns lookup took longer than " +
                         std::to_string(options.time_limit.count() / 1000) + " s");
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        std::vector<pollfd> fds;
        if (wake.fd() >= 0) fds.push_back({wake.fd(), POLLIN, 0});
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
            if (events != 0) fds.push_back({sockets[i], events, 0});
        }
        // Until c-ares's own next time-out, at most until the deadline.
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - now).count();
        timeval most{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        timeval next{};
        timeval* wait = ares_timeout(channel, &most, &next);
        int ready = ::poll(fds.data(), fds.size(), milliseconds_of(*wait));
        // Either the wait ran out or poll failed, for instance on a signal; no socket is ready, so
        // only time-outs are handled.
        if (ready <= 0) {
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
            continue;
        }
        for (const pollfd& p : fds) {
            if (p.fd == wake.fd()) continue;  // the stop is seen at the loop's top
            // An error or hang-up is passed on as readable, so that c-ares reads the socket and
            // meets the failure itself.
            bool in = (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            bool out = (p.revents & POLLOUT) != 0;
            if (in || out)
                ares_process_fd(channel, in ? p.fd : ARES_SOCKET_BAD, out ? p.fd : ARES_SOCKET_BAD);
        }
    }
    return {};
}

void on_addresses(void* arg, int status, int, ares_addrinfo* found) {
    auto* answers = static_cast<Answers*>(arg);
    answers->status = status;
    answers->addresses.reset(found);
    --answers->open;
}

void on_name(void* arg, int status, int, char* node, char*) {
    auto* answers = static_cast<Answers*>(arg);
    // node lasts only for the callback, so its text is copied.
    if (status == ARES_SUCCESS && node != nullptr) answers->names.emplace_back(node);
    --answers->open;
}

}  // namespace

Result<std::vector<std::string>> names_behind(const std::string& host,
                                              const LookupOptions& options) {
    // One deadline covers both settle calls: of a 10 s limit, 4 s spent on the addresses leave 6 s
    // for the names.
    const auto deadline = Clock::now() + options.time_limit;
    Answers answers;  // before the channel: see Answers
    auto channel = open_channel();
    if (!channel) return channel.error();
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ++answers.open;
    // The callback may run before this returns, as for a numeric address; settle then finds
    // nothing open and returns at once.
    ares_getaddrinfo(channel->get(), host.c_str(), "443", &hints, &on_addresses, &answers);
    ORVANE_TRY(settle(channel->get(), answers, options, deadline));
    if (answers.status != ARES_SUCCESS) return lookup_error(answers.status);
    if (!answers.addresses || answers.addresses->nodes == nullptr)
        return Error("dns lookup failed: no address for " + host);
    // The reverse questions are all put before the wait, so they run side by side. Names come in
    // the order of the answers, duplicates included, and may be none at all.
    for (const ares_addrinfo_node* a = answers.addresses->nodes; a != nullptr; a = a->ai_next) {
        ++answers.open;
        // NAMEREQD makes a missing name a failure; otherwise the address in digits would be stored
        // as a name.
        ares_getnameinfo(channel->get(), a->ai_addr, a->ai_addrlen,
                         ARES_NI_LOOKUPHOST | ARES_NI_NAMEREQD, &on_name, &answers);
    }
    ORVANE_TRY(settle(channel->get(), answers, options, deadline));
    return std::move(answers.names);
}

}  // namespace orvane::net
