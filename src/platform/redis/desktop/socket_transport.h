#pragma once

// The desktop's transport: links over TCP with hiredis, whose sockets another thread may cut.

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/redis/redis_link.h"

namespace twotaps::db::redis {

/// The sockets of a transport, which another thread may cut (shutdown) so that a call blocked on
/// the server returns at once. A socket is taken out before it is closed, under the same lock,
/// so that a cut never reaches a number the system gave to another file meanwhile.
class SocketCutter {
public:
    /// Notes `fd`; one that comes after cutAll() is cut at once.
    void add(int fd);
    void remove(int fd);
    /// Cuts every socket noted, and every later one.
    void cutAll();

private:
    std::mutex mutex_;
    std::set<int> fds_;
    bool cut_ = false;
};

/// Links over TCP with hiredis (the desktop's transport): connecting takes at most 1 s (or the
/// command timeout when shorter), every later read and write at most the command timeout.
class SocketTransport final : public Transport {
public:
    explicit SocketTransport(std::chrono::milliseconds commandTimeout) : commandTimeout_(commandTimeout) {}
    std::unique_ptr<Link> open(const RedisAddress& address, const std::string& password, std::string& error) override;
    void cutAll() override { sockets_.cutAll(); }

private:
    std::chrono::milliseconds commandTimeout_;
    SocketCutter sockets_;
};

}  // namespace twotaps::db::redis
