#include "platform/redis/desktop/socket_transport.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace twotaps::db::redis {

void SocketCutter::add(int fd) {
    std::lock_guard lock(mutex_);
    fds_.insert(fd);
    if (cut_) ::shutdown(fd, SHUT_RDWR);
}

void SocketCutter::remove(int fd) {
    std::lock_guard lock(mutex_);
    fds_.erase(fd);
}

void SocketCutter::cutAll() {
    std::lock_guard lock(mutex_);
    cut_ = true;
    for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
}

namespace {

timeval toTimeval(std::chrono::milliseconds ms) {
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

/// Whether `fd` has something to read (or has failed) right now.
bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR));
}

/// What one read of a connection takes at most (the client library's buffer).
constexpr size_t kReadBytes = 16 * 1024;

template <class Args>
bool appendArgs(redisContext* context, const Args& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const auto& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    return redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()) == REDIS_OK;
}

/// A hiredis context on a blocking socket whose reads and writes time out.
class SocketLink final : public Link {
public:
    SocketLink(redisContext* context, SocketCutter& cutter, std::chrono::milliseconds timeout)
        : context_(context), cutter_(cutter), timeout_(timeout) {}
    ~SocketLink() override {
        if (!context_) return;
        if (noted_) cutter_.remove(context_->fd);
        redisFree(context_);
    }
    SocketLink(const SocketLink&) = delete;
    SocketLink& operator=(const SocketLink&) = delete;

    redisContext* context() const { return context_; }
    void noted() {
        cutter_.add(context_->fd);
        noted_ = true;
    }

    bool append(std::initializer_list<std::string_view> args) override { return appendArgs(context_, args); }
    bool append(const std::vector<std::string>& args) override { return appendArgs(context_, args); }

    bool flush() override {
        int done = 0;
        while (!done)
            if (redisBufferWrite(context_, &done) != REDIS_OK) return false;
        return true;
    }

    /// The whole reply within the command timeout, however the server spreads its bytes over
    /// that time (a socket timeout alone limits each read, not the reply).
    Reply next() override {
        if (!flush()) return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        while (true) {
            void* raw = nullptr;
            if (redisGetReplyFromReader(context_, &raw) != REDIS_OK) return nullptr;
            if (raw) return Reply(static_cast<redisReply*>(raw));
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd entry{context_->fd, POLLIN, 0};
            const int ready = left > 0 ? ::poll(&entry, 1, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                timedOut_ = true;
                return nullptr;
            }
            if (ready < 0 || redisBufferRead(context_) != REDIS_OK) return nullptr;
        }
    }

    bool readAvailable(size_t maxBytes, const std::function<void(Reply)>& take) override {
        // What the server has sent so far is read to its end (up to maxBytes), not one buffer of
        // it: otherwise, with operations run between two reads, the pushes of a long value fall
        // further behind with each one, and are read when they are stale.
        const size_t maxReads = maxBytes / kReadBytes + 2;
        for (size_t reads = 0; reads < maxReads && (reads == 0 || readable(context_->fd)); ++reads) {
            if (redisBufferRead(context_) != REDIS_OK) return false;
            while (true) {
                void* raw = nullptr;
                if (redisGetReplyFromReader(context_, &raw) != REDIS_OK) return false;
                if (!raw) break;
                take(Reply(static_cast<redisReply*>(raw)));
            }
        }
        return true;
    }

    int pollFd() const override { return context_->fd; }

    std::string failure() const override {
        if (timedOut_) return "the server did not answer within " + std::to_string(timeout_.count()) + " ms";
        if (!context_ || !context_->err) return "the connection closed";
        // A read or write that ran into the timeout reports EAGAIN.
        if (context_->err == REDIS_ERR_IO && std::strcmp(context_->errstr, std::strerror(EAGAIN)) == 0)
            return "the server did not answer within " + std::to_string(timeout_.count()) + " ms";
        return context_->errstr;
    }

private:
    redisContext* context_;
    SocketCutter& cutter_;
    std::chrono::milliseconds timeout_;
    bool noted_ = false;
    bool timedOut_ = false;
};

bool signIn(Link& link, const RedisAddress& address, const std::string& password, std::string& error) {
    if (password.empty()) return true;
    const Reply reply =
        address.user.empty() ? link.command({"AUTH", password}) : link.command({"AUTH", address.user, password});
    if (!reply) {
        error = "the sign-in got no answer: " + link.failure();
        return false;
    }
    // The server's refusal names no password ("WRONGPASS invalid username-password pair ...").
    if (isError(reply.get())) {
        error = "the server refused the sign-in: " + replyText(reply.get());
        return false;
    }
    return true;
}

}  // namespace

/// A new connection, signed in, with the command timeout on every read and write from the first
/// one on.
std::unique_ptr<Link> SocketTransport::open(const RedisAddress& address, const std::string& password,
                                            std::string& error) {
    const auto connectLimit = std::min(commandTimeout_, std::chrono::milliseconds(1000));
    redisContext* context = redisConnectWithTimeout(address.host.c_str(), address.port, toTimeval(connectLimit));
    if (!context) {
        error = "out of memory";
        return nullptr;
    }
    auto link = std::make_unique<SocketLink>(context, sockets_, commandTimeout_);
    if (context->err) {
        error = link->failure();
        return nullptr;
    }
    link->noted();
    // A server that accepts the connection but never answers must not hold the thread.
    if (redisSetTimeout(context, toTimeval(commandTimeout_)) != REDIS_OK) {
        error = link->failure();
        return nullptr;
    }
    redisEnableKeepAlive(context);
    if (!signIn(*link, address, password, error)) return nullptr;
    return link;
}

}  // namespace twotaps::db::redis
