/*
 * Carries Redis commands from a web page to a gateway over a WebSocket, without blocking. open()
 * formats the sign-in and starts the socket; from then on the browser's callbacks move the link
 * from Connecting through SigningIn (skipped without a password) to Open, or to Failed, which is
 * final. Appended commands gather in out_ until they are sent, while incoming bytes pass through
 * hiredis's reader into replies_, where the caller picks them up. Each callback changes the link
 * first and calls activity_ last, so the client sees the finished change when it is told.
 */
#include "platform/redis/web/websocket_transport.h"

#include <emscripten/websocket.h>

#include <deque>

namespace twotaps::db::redis {

namespace {

// Releases the reader through hiredis, which allocated it; unique_ptr skips the call for a null
// pointer.
struct ReaderDeleter {
    void operator()(redisReader* reader) const { redisReaderFree(reader); }
};

/// Appends one command in the protocol's form (hiredis's formatter); false when out of memory.
template <class Args>
bool formatInto(std::string& out, const Args& args) {
    // These point into args without copying, so args must stay alive until the command is
    // formatted. The lengths travel beside the pointers, so an argument may hold spaces or zero
    // bytes.
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const auto& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    char* command = nullptr;
    // The arguments AUTH and pw give the 22 bytes "*2\r\n$4\r\nAUTH\r\n$2\r\npw\r\n". On a
    // negative length out is left as it was.
    const int length = redisFormatCommandArgv(&command, static_cast<int>(argv.size()), argv.data(), lengths.data());
    if (length < 0) return false;
    out.append(command, static_cast<size_t>(length));
    redisFreeCommand(command);
    return true;
}

// Its address is handed to the socket's callbacks, so the object must stay where it is: copying is
// deleted and open() keeps it on the heap.
class WebSocketLink final : public Link {
public:
    WebSocketLink(std::function<void()> activity, std::string auth)
        : activity_(std::move(activity)), auth_(std::move(auth)) {}
    ~WebSocketLink() override {
        // Zero means that start() never got a socket, so there is nothing to close.
        if (socket_ <= 0) return;
        // Its callbacks go first: nothing reaches a link that is gone.
        emscripten_websocket_close(socket_, 1000, "");
        emscripten_websocket_delete(socket_);
    }
    WebSocketLink(const WebSocketLink&) = delete;
    WebSocketLink& operator=(const WebSocketLink&) = delete;

    bool start(const std::string& url, std::string& error) {
        // The reader has to exist before the socket does, because received() feeds it without
        // checking for null.
        reader_.reset(redisReaderCreate());
        if (!reader_) {
            error = "out of memory";
            return false;
        }
        EmscriptenWebSocketCreateAttributes attributes;
        emscripten_websocket_init_create_attributes(&attributes);
        attributes.url = url.c_str();
        attributes.protocols = "binary";
        attributes.createOnMainThread = EM_TRUE;
        const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
        if (socket <= 0) {
            error = "this page cannot open a WebSocket to the gateway (" + std::to_string(socket) + ")";
            return false;
        }
        socket_ = socket;
        // Socket events come from the page's event loop, not from inside the creating call, so
        // registering the callbacks afterwards misses none.
        emscripten_websocket_set_onopen_callback(socket_, this, onOpen);
        emscripten_websocket_set_onmessage_callback(socket_, this, onMessage);
        emscripten_websocket_set_onerror_callback(socket_, this, onError);
        emscripten_websocket_set_onclose_callback(socket_, this, onClose);
        return true;
    }

    bool append(std::initializer_list<std::string_view> args) override { return formatInto(out_, args); }
    bool append(const std::vector<std::string>& args) override { return formatInto(out_, args); }

    bool flush() override {
        if (state_ == State::Failed) return false;
        // Before the socket opens, what was appended waits (it goes out behind the sign-in).
        if (state_ == State::Connecting || out_.empty()) return true;
        return send(out_);
    }

    /// The next reply that has arrived; null when none has (ask repliesWaiting() first) or the
    /// link has failed.
    Reply next() override {
        // Flushing first keeps a caller from waiting for the answer to a command that is still in
        // out_. After a failure this gives null even if replies are queued; readAvailable() still
        // hands those out.
        if (!flush() || replies_.empty()) return nullptr;
        Reply reply = std::move(replies_.front());
        replies_.pop_front();
        return reply;
    }

    // Drains the whole queue whatever the state is, taking each reply out before take runs. The
    // result speaks of the link, not of the replies: it can be false although some were handed
    // over.
    bool readAvailable(size_t, const std::function<void(Reply)>& take) override {
        while (!replies_.empty()) {
            Reply reply = std::move(replies_.front());
            replies_.pop_front();
            take(std::move(reply));
        }
        return state_ != State::Failed;
    }

    int pollFd() const override { return -1; }
    std::string failure() const override { return failure_.empty() ? "the connection closed" : failure_; }
    bool opening() const override { return state_ == State::Connecting || state_ == State::SigningIn; }
    bool broken() const override { return state_ == State::Failed; }
    size_t repliesWaiting() const override { return state_ == State::Open ? replies_.size() : 0; }

private:
    enum class State { Connecting, SigningIn, Open, Failed };

    // Empties bytes even when the socket refuses them, so the same command is not sent a second
    // time.
    bool send(std::string& bytes) {
        const EMSCRIPTEN_RESULT sent =
            emscripten_websocket_send_binary(socket_, bytes.data(), static_cast<uint32_t>(bytes.size()));
        bytes.clear();
        if (sent != EMSCRIPTEN_RESULT_SUCCESS) fail("the gateway's WebSocket refused to send");
        return state_ != State::Failed;
    }

    // The first reason is kept, because later calls return at once.
    void fail(std::string why) {
        if (state_ == State::Failed) return;
        state_ = State::Failed;
        failure_ = std::move(why);
    }

    void opened() {
        everOpened_ = true;
        // auth_ has to be tested before it is moved out below. Without a sign-in no reply belongs
        // to the link itself, so it is Open at once.
        state_ = auth_.empty() ? State::Open : State::SigningIn;
        // The sign-in first, then whatever was appended meanwhile.
        std::string first = std::move(auth_);
        first += out_;
        out_.clear();
        if (!first.empty()) send(first);
    }

    // A message may carry part of a reply or several. The reader keeps an unfinished tail between
    // calls: if one message ends in "+O" and the next brings "K\r\n", the reply comes out during
    // the second call.
    void received(const uint8_t* data, uint32_t size) {
        if (state_ == State::Failed) return;
        if (redisReaderFeed(reader_.get(), reinterpret_cast<const char*>(data), size) != REDIS_OK)
            return fail("the server's reply could not be read");
        while (true) {
            void* raw = nullptr;
            if (redisReaderGetReply(reader_.get(), &raw) != REDIS_OK)
                return fail(std::string("the server's reply could not be read: ") + reader_->errstr);
            if (!raw) return;
            Reply reply(static_cast<redisReply*>(raw));
            if (state_ != State::SigningIn) {
                replies_.push_back(std::move(reply));
                continue;
            }
            // The server's refusal names no password ("WRONGPASS invalid username-password pair ...").
            if (isError(reply.get())) return fail("the server refused the sign-in: " + replyText(reply.get()));
            // The sign-in's reply ends here and is not queued. The loop goes on, since answers to
            // commands sent right behind it may be in the same message.
            state_ = State::Open;
        }
    }

    static EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* self) {
        auto* link = static_cast<WebSocketLink*>(self);
        link->opened();
        link->activity_();  // may free the link: nothing after it
        return EM_TRUE;
    }
    static EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* event, void* self) {
        auto* link = static_cast<WebSocketLink*>(self);
        if (event->isText)
            link->fail("the gateway sent text (it speaks base64, not binary)");
        else
            link->received(event->data, event->numBytes);
        link->activity_();
        return EM_TRUE;
    }
    static EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void* self) {
        // The close that follows says more; this one only marks the link.
        auto* link = static_cast<WebSocketLink*>(self);
        link->fail(kSocketFailed);
        link->activity_();
        return EM_TRUE;
    }
    static EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* event, void* self) {
        auto* link = static_cast<WebSocketLink*>(self);
        // Said after the sign-in's refusal, if there was one; else better than onError's words.
        if (link->failure_.empty() || link->failure_ == kSocketFailed)
            link->failure_ = (link->everOpened_ ? "the gateway closed the connection (code "
                                                : "the gateway could not be reached (WebSocket closed, code ") +
                             std::to_string(event->code) + ")";
        // Set directly, since fail() would do nothing on a link that onError has already marked.
        link->state_ = State::Failed;
        link->activity_();
        return EM_TRUE;
    }

    std::function<void()> activity_;
    std::string auth_;
    EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
    std::unique_ptr<redisReader, ReaderDeleter> reader_;
    State state_ = State::Connecting;
    bool everOpened_ = false;
    // onClose compares failure_ with this text to see whether it may put a more precise reason in
    // its place.
    static constexpr const char* kSocketFailed = "the gateway's WebSocket failed";
    std::string out_;
    std::deque<Reply> replies_;
    std::string failure_;
};

}  // namespace

std::unique_ptr<Link> WebSocketTransport::open(const RedisAddress& address, const std::string& password,
                                               std::string& error) {
    if (address.gateway.empty()) {
        error = "a page reaches a database only through a WebSocket gateway (ws:// or wss://)";
        return nullptr;
    }
    std::string auth;
    // Without a password no AUTH is sent, even when the address names a user. Otherwise the
    // command has two parts, or three with a user.
    if (!password.empty()) {
        std::vector<std::string> args = {"AUTH"};
        if (!address.user.empty()) args.push_back(address.user);
        args.push_back(password);
        if (!formatInto(auth, args)) {
            error = "out of memory";
            return nullptr;
        }
    }
    auto link = std::make_unique<WebSocketLink>(activity_, std::move(auth));
    if (!link->start(address.gateway, error)) return nullptr;
    return link;
}

}  // namespace twotaps::db::redis
