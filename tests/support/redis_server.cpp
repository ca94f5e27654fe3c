/*
 * Runs a real server as a child process for tests and talks to it through hiredis. The constructor
 * finds the program, makes a directory and tries ports until start() succeeds; start() forks the
 * child and leaves it to waitForPong() to decide whether it came up. They share pid_, positive
 * only while there is a child not yet reaped, and error_, which holds the reason of the last
 * failure. A restart keeps the port and directory, so URLs handed out earlier still fit.
 */
#include "support/redis_server.h"

#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace twotaps::testing {

void ReplyFree::operator()(redisReply* reply) const { freeReplyObject(reply); }

// Lengths travel beside the pointers, so a word may hold spaces or zero bytes. The pointers borrow
// from `words`, which outlives the blocking call.
ReplyPtr sendCommand(redisContext* context, const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const std::string& word : words) {
        argv.push_back(word.data());
        lengths.push_back(word.size());
    }
    return ReplyPtr(static_cast<redisReply*>(
        redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data())));
}

namespace {

constexpr const char* kServer = "redis-server";

// Walks PATH by colons: for "/usr/bin:/bin" the first colon is at 8, so the next entry starts at
// 9. Empty entries are skipped, and a trailing colon just ends the loop.
bool serverInstalled() {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        const size_t end = paths.find(':', start);
        const std::string dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + kServer).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

/// A port the kernel just handed out on the loopback interface (free right now).
int freePort() {
    // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. Any failure
    // gives 0, which the constructor counts as a failed attempt.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

/// True when the server's log, from byte `from` on, says that it accepts connections.
bool saysReady(const std::string& logFile, std::uintmax_t from) {
    std::ifstream in(logFile, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::string line;
    // Without its first letter the text matches both "Ready" and "ready". A log that cannot be
    // opened yields no lines, hence false.
    while (std::getline(in, line))
        if (line.find("eady to accept connections") != std::string::npos) return true;
    return false;
}

}  // namespace

RedisServer::RedisServer(std::vector<std::string> extraArguments) : extra_(std::move(extraArguments)) {
    if (!serverInstalled()) {
        error_ = "redis-server is not installed (the Debian package redis-server); the Redis tests need it";
        return;
    }
    char pattern[] = "/tmp/twotaps-redis-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
    if (!::mkdtemp(pattern)) {
        error_ = "cannot create a directory for redis-server";
        return;
    }
    directory_ = pattern;
    // A port taken between the check and the start makes the server exit: try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        if (port_ > 0 && start()) return;
    }
    // Still empty only if no attempt got a port, since a failed start() leaves its own reason.
    if (error_.empty()) error_ = "redis-server did not start";
}

RedisServer::~RedisServer() {
    // The server must be gone before its directory is removed; the error code keeps remove_all
    // from reporting a failure by throwing out of the destructor.
    kill();
    if (!directory_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(directory_, ec);
    }
}

std::string RedisServer::url(const std::string& prefix) const {
    std::string out = "redis://127.0.0.1:" + std::to_string(port_);
    if (!prefix.empty()) out += "/" + prefix;
    return out;
}

void RedisServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Reaping waits until the process has really ended, and clearing pid_ makes a second call
    // harmless.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

void RedisServer::pause() {
    // The check matters: kill() with -1 would signal every process this user may signal.
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void RedisServer::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

bool RedisServer::restart() {
    kill();
    // The port stays the same here, so a failed bind is met by waiting, not by choosing another:
    // 50 pauses of 20 ms add up to one second.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (start()) return true;
        // The old socket may still be closing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool RedisServer::start() {
    error_.clear();
    std::vector<std::string> arguments = {kServer,   "--bind", "127.0.0.1",    "--port", std::to_string(port_),
                                          "--save",  "",       "--appendonly", "no",     "--dir",
                                          directory_};
    arguments.insert(arguments.end(), extra_.begin(), extra_.end());
    // Built before the fork because the child must not allocate; the pointers lead into
    // `arguments`, which must not change from here on.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string logFile = directory_ + "/server.log";
    // What this start logs comes after what earlier starts left (restart appends).
    std::error_code ec;
    std::uintmax_t logStart = std::filesystem::file_size(logFile, ec);
    // On the first start there is no log yet, so reading begins at 0.
    if (ec) logStart = 0;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "cannot start redis-server (fork failed)";
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; the changed
        // parent id reveals that.
        if (::getppid() != parent) ::_exit(127);
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execvp(kServer, argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    if (waitForPong(logFile, logStart)) return true;
    // Does nothing when waitForPong() has already reaped the child, and then its error message is
    // kept too.
    kill();
    if (error_.empty()) error_ = "redis-server on port " + std::to_string(port_) + " did not answer PING";
    return false;
}

bool RedisServer::waitForPong(const std::string& logFile, std::uintmax_t logStart) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. Once it is reaped, pid_ is cleared so that no
        // later signal reaches a reused id.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "redis-server exited at start (see its log in " + directory_ + ")";
            return false;
        }
        // 200000 microseconds, so one connection attempt waits at most 0.2 s.
        const timeval timeout{0, 200000};
        redisContext* context = redisConnectWithTimeout("127.0.0.1", port_, timeout);
        if (context && !context->err) {
            // With requirepass the answer is a NOAUTH error: the server is up all the same.
            auto* reply = static_cast<redisReply*>(redisCommand(context, "PING"));
            const bool answered = reply != nullptr;
            if (reply) freeReplyObject(reply);
            redisFree(context);
            // Another test's server may hold the port for a moment while ours fails to bind it:
            // the answer counts once our own server has logged that it listens.
            if (answered && saysReady(logFile, logStart)) return true;
        } else if (context) {
            redisFree(context);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On timeout the child is left running and error_ empty; start() handles both.
    return false;
}

}  // namespace twotaps::testing
