#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct redisContext;
struct redisReply;

namespace twotaps::testing {

struct ReplyFree {
    void operator()(redisReply* reply) const;
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

/// Sends one command on a plain hiredis connection, each word as it is (binary-safe), and waits
/// for its reply; null when the connection failed.
ReplyPtr sendCommand(redisContext* context, const std::vector<std::string>& words);

/// A real redis-server for tests, started as a child process on a free loopback port with no
/// persistence (`--save '' --appendonly no`) in a temporary directory of its own. It is stopped
/// (and its directory removed) when this object goes, and dies with the test process.
class RedisServer {
public:
    /// Starts the server with extra arguments (e.g. {"--requirepass", "..."}). Check ok().
    explicit RedisServer(std::vector<std::string> extraArguments = {});
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    /// True while the server runs and answered PING.
    bool ok() const { return pid_ > 0 && error_.empty(); }
    /// Why the server is not running ("redis-server is not installed ...").
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    /// "redis://127.0.0.1:PORT" (+ "/PREFIX").
    std::string url(const std::string& prefix = {}) const;

    /// Kills the server at once (SIGKILL), as a crash would.
    void kill();
    /// Starts it again on the same port (its data is gone). Returns ok().
    bool restart();
    /// Freezes the server (SIGSTOP): the system still accepts connections on its port, but
    /// nothing answers. resume() (SIGCONT) lets it go on; kill() and the destructor work either way.
    void pause();
    void resume();

private:
    bool start();
    bool waitForPong(const std::string& logFile, std::uintmax_t logStart);

    std::vector<std::string> extra_;
    std::string directory_;
    std::string error_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace twotaps::testing
