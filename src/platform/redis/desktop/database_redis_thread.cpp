// The desktop client's own thread: started with the client, woken through an eventfd, stopped
// within a bounded time when the client closes (desktop/database_redis_connection.cpp runs it).

#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

#include "platform/redis/database_redis_impl.h"
#include "platform/redis/desktop/socket_transport.h"

namespace twotaps::db {

using namespace redis;

namespace {

void ignoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

void RedisDatabase::Impl::start() {
    ignoreSigpipe();
    transport = std::make_unique<SocketTransport>(options.commandTimeout);
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    callbacks->wakeFd = wakeFd;
    thread = std::thread([this] { run(); });
}

void RedisDatabase::Impl::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

RedisDatabase::~RedisDatabase() {
    impl_->stop(impl_->options.stopGrace);
    std::vector<ValueEvent> spent;
    {
        // Events still queued find no listener, and hand nothing back to the closed wake-up.
        std::lock_guard lock(impl_->callbacks->mutex);
        impl_->callbacks->listeners.clear();
        impl_->callbacks->handlers.clear();
        impl_->callbacks->inboxes.clear();
        impl_->callbacks->wakeFd = -1;
        spent.swap(impl_->callbacks->spent);
    }
    ::close(impl_->wakeFd);
}

}  // namespace twotaps::db
