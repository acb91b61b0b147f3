/*
 * Plays a station directory over local HTTP: searches get a reply the test can set, while click
 * reports and votes get fixed ones. The handlers run on server threads and share one State with
 * the accessors, with its mutex guarding the reply settings and the request log. answer() and
 * answer_truncated() change what later searches receive, and the accessors return copies, so a
 * test can read them while requests arrive. The constructor returns once the server is running.
 */
#include "tests/support/catalog_directory.hpp"

#include <httplib.h>

#include <mutex>
#include <thread>

#include "tests/support/process.hpp"

namespace orvane::testing {

// The handlers and the thread hold a raw pointer to this object, so it must stay alive until the
// destructor has joined the thread.
struct FakeDirectory::State {
    httplib::Server server;
    int port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    int status = 200;                  // guarded by mutex
    std::string body = "[]";           // guarded by mutex
    // Bytes promised beyond the end of `body`; 0 means a complete reply.
    size_t missing = 0;                // guarded by mutex
    std::vector<std::string> targets;  // guarded by mutex
    std::vector<std::string> queries;  // guarded by mutex
    std::string user_agent;            // guarded by mutex
};

FakeDirectory::FakeDirectory(std::string reply) : state_(std::make_unique<State>()) {
    State* s = state_.get();
    s->body = std::move(reply);
    s->server.Get(
        "/json/stations/search", [s](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(s->mutex);
            s->targets.push_back(req.target);
            std::string params;
            // The parameters are kept sorted by name, so a query of name=jazz&limit=10 is logged
            // as "limit=10;name=jazz;" whatever order the client used. The raw form stays in
            // `targets`.
            for (const auto& [k, v] : req.params) params += k + "=" + v + ";";
            s->queries.push_back(std::move(params));
            s->user_agent = req.get_header_value("User-Agent");
            res.status = s->status;
            if (s->missing == 0) {
                res.set_content(s->body, "application/json");
                return;
            }
            // The provider runs after the lock is released, when answer() may already have
            // replaced the body, so it works on its own copy.
            auto body = std::make_shared<std::string>(s->body);
            // With a 10-byte body and missing = 5, the reply states 15 bytes, sends 10, and the
            // next call returns false to break the connection.
            res.set_content_provider(body->size() + s->missing, "application/json",
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= body->size()) return false;  // drop the rest
                                         sink.write(body->data() + offset, body->size() - offset);
                                         return true;
                                     });
        });
    // Click reports: remembered with the searches, always accepted.
    s->server.Get(R"(/json/url/[^/]+)", [s](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(s->mutex);
        // Logged in `targets` but not in `queries`, so searches() does not count it.
        s->targets.push_back(req.target);
        s->user_agent = req.get_header_value("User-Agent");
        res.set_content(R"({"ok":true,"message":"retrieved station url"})", "application/json");
    });
    // Votes: remembered with the searches, always counted.
    s->server.Get(R"(/json/vote/[^/]+)", [s](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(s->mutex);
        // A vote leaves user_agent alone, so last_user_agent() still tells of the latest search or
        // click.
        s->targets.push_back(req.target);
        res.set_content(R"({"ok":true,"message":"voted for station successfully"})",
                        "application/json");
    });
    s->server.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        // Sleeps without holding the mutex, so other requests and the accessors are not delayed.
        // This path is not logged.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        res.status = 404;
    });
    // The port is bound before the thread starts, so base_url() has its final value when the
    // constructor returns.
    s->port = s->server.bind_to_any_port("127.0.0.1");
    s->thread = std::thread([s] { s->server.listen_after_bind(); });
    // stop() does nothing until the loop runs: a directory destroyed before
    // that would leave its thread listening and the join waiting forever.
    while (!s->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    wait_for_port(s->port, std::chrono::seconds(5));
}

FakeDirectory::~FakeDirectory() {
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string FakeDirectory::base_url() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

void FakeDirectory::answer(int status, std::string body) {
    std::lock_guard lock(state_->mutex);
    state_->status = status;
    state_->body = std::move(body);
    // Clears an earlier answer_truncated(), which would otherwise cut this reply short too.
    state_->missing = 0;
}

void FakeDirectory::answer_truncated(std::string body, size_t missing) {
    std::lock_guard lock(state_->mutex);
    // The status is reset as well, so an error set by answer() does not carry over and the
    // truncation is the only fault the client sees.
    state_->status = 200;
    state_->body = std::move(body);
    state_->missing = missing;
}

std::vector<std::string> FakeDirectory::targets() const {
    std::lock_guard lock(state_->mutex);
    return state_->targets;
}

std::vector<std::string> FakeDirectory::queries() const {
    std::lock_guard lock(state_->mutex);
    return state_->queries;
}

int FakeDirectory::searches() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->queries.size());
}

std::string FakeDirectory::last_user_agent() const {
    std::lock_guard lock(state_->mutex);
    return state_->user_agent;
}

}  // namespace orvane::testing
