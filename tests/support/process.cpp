/*
 * Starts child processes for tests, either run to their end with the output captured or left
 * running behind an object that ends them. Both ways work out the program path, arguments and
 * environment before the fork, so that the child only has to arrange its descriptors and exec.
 * Deadlines run on a steady clock, and a background child's pid is forgotten as soon as it has
 * been reaped. The remaining helpers find and probe loopback ports and read text.
 */
#include "tests/support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "core/util/file.hpp"

extern char** environ;

namespace orvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Everything a child needs to start, made before the fork: a child of a
// threaded parent may only make async-signal-safe calls until it execs,
// since another thread may have held the allocator's (or the environment's)
// lock at the moment of the fork, and that lock stays held in the child.
struct ExecPlan {
    std::string program;                   // argv[0], looked up in PATH
    std::vector<std::string> env_strings;  // NAME=value
    // Both pointer lists end in nullptr, as execve needs, and stay good only while the strings
    // behind them are not moved.
    std::vector<char*> args;               // into the caller's argv
    std::vector<char*> env;                // into env_strings
    std::optional<std::string> cwd;
    std::optional<rlimit> address_space;
};

// An empty PATH entry means the current folder, so "/bin:" tries /bin and then "."; the <= in the
// loop lets that trailing entry be seen. With no match the bare name is returned and execve
// decides.
std::string find_in_path(const std::string& name, const std::string& path) {
    if (name.find('/') != std::string::npos) return name;
    size_t from = 0;
    while (from <= path.size()) {
        size_t end = path.find(':', from);
        if (end == std::string::npos) end = path.size();
        const std::string dir = end > from ? path.substr(from, end - from) : ".";
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = end + 1;
    }
    return name;
}

// argv must outlive the plan, whose args point into it. An empty argv throws from at(0), before
// any fork.
ExecPlan plan_exec(const std::vector<std::string>& argv, const ProcessOptions& opts) {
    ExecPlan p;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // Drops every inherited variable that opts names, so an unset one stays gone and a changed
        // one is not listed twice.
        if (opts.env.count(entry.substr(0, entry.find('='))) == 0) p.env_strings.push_back(entry);
    }
    for (const auto& [k, v] : opts.env)
        if (v) p.env_strings.push_back(k + "=" + *v);
    // PATH comes from the child's environment, so one given in opts also decides which program is
    // found.
    std::string path;
    for (const auto& entry : p.env_strings)
        if (entry.starts_with("PATH=")) path = entry.substr(5);
    p.program = find_in_path(argv.at(0), path);
    // Pointers are taken only after the last push_back: growing the vector moves the strings, and
    // a short one keeps its characters inside itself.
    for (auto& entry : p.env_strings) p.env.push_back(entry.data());
    p.env.push_back(nullptr);
    for (const auto& a : argv) p.args.push_back(const_cast<char*>(a.c_str()));
    p.args.push_back(nullptr);
    if (opts.cwd) p.cwd = opts.cwd->string();
    if (opts.address_space_bytes)
        p.address_space = rlimit{*opts.address_space_bytes, *opts.address_space_bytes};
    return p;
}

// Ends in _exit, not exit, so the parent's atexit handlers do not run and its buffered output is
// not flushed a second time. Code 126 means the folder or memory cap could not be set, 127 that
// execve failed.
[[noreturn]] void exec_child(const ExecPlan& p) {
    // Only the standard streams go to the child: a pipe the parent holds
    // (the recording device's, into pv) must end when the parent closes it,
    // not when a server started meanwhile exits.
    ::close_range(3, ~0U, 0);
    if (p.cwd && ::chdir(p.cwd->c_str()) != 0) ::_exit(126);
    if (p.address_space && ::setrlimit(RLIMIT_AS, &*p.address_space) != 0) ::_exit(126);
    ::execve(p.program.c_str(), p.args.data(), p.env.data());
    ::_exit(127);
}

// Only one branch applies: a child killed by SIGKILL keeps exit_code at -1 and gets signal 9.
void fill_result(ProcessResult& r, int status) {
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const ExecPlan plan = plan_exec(argv, opts);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        exec_child(plan);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Feed stdin then close it, so the child sees end of input.
    ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE stays ignored for the whole process from here on, so a child that ends without
    // reading makes this write fail instead of ending the tests.
    if (!opts.stdin_data.empty()) {
        (void)!::write(in_pipe[1], opts.stdin_data.data(), opts.stdin_data.size());
    }
    ::close(in_pipe[1]);

    ProcessResult r;
    auto deadline = Clock::now() + opts.timeout;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    // Runs until both pipes give end of file, which can come only because the parent closed its
    // own copies of the write ends.
    while (open_fds > 0) {
        // Taken anew on each pass, so a child that prints steadily cannot push the deadline back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe with nothing left may show POLLHUP without POLLIN; the read then
            // returns 0 and the pipe is counted out.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on being read.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fill_result(r, status);
    return r;
}

// Standard input is /dev/null and both outputs are appended to the log. opts.timeout and
// opts.stdin_data have no effect here.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const ProcessOptions& opts,
                                     const std::filesystem::path& log_file) {
    const ExecPlan plan = plan_exec(argv, opts);
    const std::string log_path = log_file.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child leads its own process group, so that stop() can also signal what it starts.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        int devnull = ::open("/dev/null", O_RDONLY);
        int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(devnull, 0);
        // If the log cannot be opened, the child keeps writing to the parent's own outputs.
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        exec_child(plan);
    }
}

// wait4 reports the usage of this one child. Clearing pid_ matters because the kernel may reuse a
// reaped pid.
bool BackgroundProcess::reap(bool block) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, block ? 0 : WNOHANG, &usage) != pid_) return false;
    peak_kb_ = usage.ru_maxrss;
    pid_ = -1;
    return true;
}

// Has a side effect: finding the child ended reaps it, after which pid() is -1.
bool BackgroundProcess::running() {
    if (pid_ <= 0) return false;
    return !reap(false);
}

void BackgroundProcess::stop(int sig, std::chrono::milliseconds wait) {
    // Also keeps kill from being called with pid -1, which would signal every process the user may
    // reach.
    if (pid_ <= 0) return;
    ::kill(-pid_, sig);
    ::kill(pid_, sig);
    // The signal went to the group and to the pid itself, since the child may not have run setpgid
    // yet.
    auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        if (!running()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    reap(true);
}

BackgroundProcess::~BackgroundProcess() { stop(); }

// Binding to port 0 makes the kernel choose a port, and getsockname tells which. It is released
// before returning, so another process can still take it first.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool wait_for_port(int port, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Each try needs a fresh socket, as one whose connect failed cannot portably be used
        // again. The server sees the successful try as a connection that sends nothing.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::close(fd);
        if (rc == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string read_text(const std::filesystem::path& path) {
    return orvane::read_file(path).value_or("");
}

// "a\n\nb" gives "a" and "", so a caller polling a growing log does not see a half-written line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

}  // namespace orvane::testing
