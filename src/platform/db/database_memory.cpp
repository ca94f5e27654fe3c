#include "platform/db/database_memory.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "core/log.h"
#include "platform/db/database_tree.h"

namespace twotaps::db {

namespace {

/// The thread a store's steps run on (StoreThreading::OwnThread): jobs in the order posted, and,
/// each time it runs out of jobs, the idle work (the file's save). Its state is shared with the
/// thread, which stops once told to and out of jobs.
class StoreThread {
public:
    using Job = std::function<void()>;

    explicit StoreThread(std::function<void()> idle) : state_(std::make_shared<State>()) {
        state_->idle = std::move(idle);
        thread_ = std::thread([state = state_] { run(*state); });
    }
    ~StoreThread() {
        const bool own = thread_.get_id() == std::this_thread::get_id();
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
            if (own) state_->idle = [] {};  // what it would save is gone with its owner
        }
        state_->wake.notify_all();
        // A store let go by its own thread's last job cannot wait for that thread.
        if (own)
            thread_.detach();
        else
            thread_.join();
    }
    StoreThread(const StoreThread&) = delete;
    StoreThread& operator=(const StoreThread&) = delete;

    void post(Job job) {
        {
            std::lock_guard lock(state_->mutex);
            state_->jobs.push_back(std::move(job));
        }
        state_->wake.notify_all();
    }
    /// Until every job posted before the call has run, and the idle work after them.
    void waitUntilIdle() {
        std::unique_lock lock(state_->mutex);
        const uint64_t wanted = state_->posted();
        state_->idleDone.wait(lock, [&] { return state_->idleAfter >= wanted; });
    }
    bool onThisThread() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake, idleDone;
        std::deque<Job> jobs;
        std::function<void()> idle;
        uint64_t done = 0;       // jobs run
        uint64_t idleAfter = 0;  // jobs run before the last idle work ended
        bool running = false;    // a job is running
        bool stopping = false;
        uint64_t posted() const { return done + jobs.size() + (running ? 1 : 0); }
    };

    static void run(State& state) {
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.wake.wait(lock,
                            [&] { return state.stopping || !state.jobs.empty() || state.idleAfter < state.done; });
            if (!state.jobs.empty()) {
                Job job = std::move(state.jobs.front());
                state.jobs.pop_front();
                state.running = true;
                lock.unlock();
                job();
                job = nullptr;  // what it held goes here, on this thread
                lock.lock();
                state.running = false;
                ++state.done;
                continue;
            }
            if (state.idleAfter < state.done) {
                const uint64_t upTo = state.done;
                lock.unlock();
                state.idle();
                lock.lock();
                state.idleAfter = upTo;
                state.idleDone.notify_all();
                continue;
            }
            if (state.stopping) return;
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

struct MemoryListener {
    const void* owner = nullptr;
    MainThreadQueue* queue = nullptr;
    tree::NodePath path;
    std::optional<std::string> orderBy;
    ValueListener callback;
    ValuePreparer prepare;
    /// The value of the last event posted (null: no value); nothing before the first one.
    std::optional<std::shared_ptr<const Json>> lastPosted;
    bool alive = true;
};

struct MemorySubscriber {
    const void* owner = nullptr;
    MainThreadQueue* queue = nullptr;
    std::string channel;
    MessageChannels::MessageHandler handler;
    bool alive = true;
};

/// The text of a value as the file holds it.
std::string fileText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

/// At most `limit` + 1: a lower bound of the length of a value's stored text, or more than
/// `limit` as soon as that is certain (a value far too long is refused without being written out).
size_t leastTextSize(const Json& value, size_t limit) {
    switch (value.type()) {
        case Json::value_t::string:
            return value.get_ref<const std::string&>().size() + 2;
        case Json::value_t::array: {
            size_t size = 2;
            for (const Json& child : value) {
                size += leastTextSize(child, limit) + 1;
                if (size > limit) break;
            }
            return size;
        }
        case Json::value_t::object: {
            size_t size = 2;
            for (const auto& [key, child] : value.items()) {
                size += key.size() + 4 + leastTextSize(child, limit);
                if (size > limit) break;
            }
            return size;
        }
        default:
            return 1;
    }
}

std::string tooLong(size_t bytes) {
    return "its text is " + std::to_string(bytes) + " bytes long, more than the " + std::to_string(kMaxValueBytes) +
           " bytes a value may hold";
}

}  // namespace

class MemoryStore {
public:
    MemoryStore(std::optional<std::filesystem::path> file, StoreThreading threading) : file_(std::move(file)) {
        load();
        if (threading == StoreThreading::OwnThread) thread_ = std::make_unique<StoreThread>([this] { persist(); });
    }
    ~MemoryStore() {
        *alive_ = false;
        // Let go by its own thread's last step: that thread cannot be waited for, so the file is
        // saved here. Otherwise the thread saves it once it has run every step left.
        if (thread_ && thread_->onThisThread()) persist();
        thread_.reset();
    }
    bool threaded() const { return thread_ != nullptr; }

    /// Runs `step` in a later step of the store: on its thread, or through `queue` (the main thread).
    void schedule(MainThreadQueue& queue, std::function<void()> step) {
        if (thread_)
            thread_->post(std::move(step));
        else
            queue.post(std::move(step));
    }
    void waitUntilIdle() {
        if (thread_) thread_->waitUntilIdle();
    }

    /// The same, shared with the snapshots and transactions that read it (null: no value).
    std::shared_ptr<const Json> sharedRoot(const std::string& root) const {
        std::lock_guard lock(mutex_);
        return sharedRootLocked(root);
    }
    uint64_t version(const std::string& root) const {
        std::lock_guard lock(mutex_);
        const auto it = versions_.find(root);
        return it == versions_.end() ? 0 : it->second;
    }

    /// A root key's new value (presented, null deletes) with its stored text, ready to be written.
    struct Change {
        std::string root;
        std::shared_ptr<const Json> value;
        std::string text;
    };
    /// The change, or why it cannot be stored (its text is too long: the failure's text).
    static std::optional<std::string> prepare(Change& change) {
        if (!change.value) return std::nullopt;
        if (const size_t least = leastTextSize(*change.value, kMaxValueBytes); least > kMaxValueBytes)
            return "its text is over " + std::to_string(least - 1) + " bytes long, more than the " +
                   std::to_string(kMaxValueBytes) + " bytes a value may hold";
        change.text = fileText(*change.value);
        if (change.text.size() <= kMaxValueBytes) return std::nullopt;
        return tooLong(change.text.size());
    }

    /// Replaces a root key's value (presented, null deletes), then tells its listeners; nothing
    /// when the value is the stored one. The reason, logged, when it cannot be stored.
    std::optional<std::string> write(const std::string& root, Json value, const std::string& what) {
        const std::shared_ptr<const Json> stored = sharedRoot(root);
        if (stored ? value == *stored : value.is_null()) return std::nullopt;
        Change change{root, value.is_null() ? nullptr : std::make_shared<const Json>(std::move(value)), {}};
        if (auto error = prepare(change)) return refuse(what + " was refused: " + *error);
        write({std::move(change)});
        return std::nullopt;
    }
    /// Writes prepared changes (values known to differ from the stored ones) in their order, then
    /// tells the listeners of each root key.
    void write(std::vector<Change> changes) {
        std::vector<std::pair<std::shared_ptr<MemoryListener>, std::shared_ptr<const Json>>> told;
        {
            std::lock_guard lock(mutex_);
            for (Change& change : changes) {
                if (!change.value) {
                    tree_.erase(change.root);
                } else {
                    // Only a changed root key is dumped for the file; the others keep their text.
                    if (!file_) change.text.clear();
                    tree_[change.root] = Root{std::move(change.value), std::move(change.text)};
                }
                ++versions_[change.root];
                const std::shared_ptr<const Json> shared = sharedRootLocked(change.root);
                for (auto& [id, listener] : listeners_)
                    if (listener->path.root == change.root) told.emplace_back(listener, shared);
            }
            dirty_ = true;
        }
        // On the store's own thread the file is saved once it runs out of steps.
        if (!thread_) persist();
        for (auto& [listener, shared] : told) post(listener, shared, /*rootChanged=*/true);
    }

    ListenerId addListener(std::shared_ptr<MemoryListener> listener) {
        ListenerId id = 0;
        {
            std::lock_guard lock(mutex_);
            id = nextId_++;
            listeners_.emplace(id, listener);
        }
        if (!thread_) {
            post(listener, sharedRoot(listener->path.root), /*rootChanged=*/false);
            return id;
        }
        // The first value: the stored one when this step runs (a write in between is heard once).
        thread_->post([this, listener, keep = alive_] {
            if (*keep) post(listener, sharedRoot(listener->path.root), /*rootChanged=*/false);
        });
        return id;
    }
    void removeListener(const void* owner, ListenerId id) {
        std::lock_guard lock(mutex_);
        const auto it = listeners_.find(id);
        if (it == listeners_.end() || it->second->owner != owner) return;
        it->second->alive = false;
        listeners_.erase(it);
    }

    MessageChannels::SubscriptionId addSubscriber(std::shared_ptr<MemorySubscriber> subscriber) {
        std::lock_guard lock(mutex_);
        const auto id = nextId_++;
        subscribers_.emplace(id, std::move(subscriber));
        return id;
    }
    void removeSubscriber(const void* owner, MessageChannels::SubscriptionId id) {
        std::lock_guard lock(mutex_);
        const auto it = subscribers_.find(id);
        if (it == subscribers_.end() || it->second->owner != owner) return;
        it->second->alive = false;
        subscribers_.erase(it);
    }
    void publish(const std::string& channel, const std::string& message) {
        std::lock_guard lock(mutex_);
        for (auto& [id, subscriber] : subscribers_) {
            if (subscriber->channel != channel) continue;
            subscriber->queue->post([subscriber = subscriber, message] {
                if (subscriber->alive) subscriber->handler(message);
            });
        }
    }

    /// Drops everything a client left behind.
    void forget(const void* owner) {
        std::lock_guard lock(mutex_);
        std::erase_if(listeners_, [owner](auto& entry) {
            if (entry.second->owner != owner) return false;
            entry.second->alive = false;
            return true;
        });
        std::erase_if(subscribers_, [owner](auto& entry) {
            if (entry.second->owner != owner) return false;
            entry.second->alive = false;
            return true;
        });
    }

private:
    static std::optional<std::string> refuse(std::string error) {
        log::error(error + "; the stored value is kept");
        return error;
    }

    std::shared_ptr<const Json> sharedRootLocked(const std::string& root) const {
        const auto it = tree_.find(root);
        return it == tree_.end() ? nullptr : it->second.value;
    }

    /// Posts the listener's node value when it differs from the last one posted. `rootChanged`:
    /// the root key's value just changed, which for a listener on the root key itself is its
    /// change (it heard every value before), so that a large value is not compared twice. Runs in
    /// the store's steps (the store's thread, or the main thread), which alone touch lastPosted.
    void post(const std::shared_ptr<MemoryListener>& listener, const std::shared_ptr<const Json>& root,
              bool rootChanged) {
        std::shared_ptr<const Json> value = tree::sharedValueAt(root, listener->path.inner);
        const bool changed = rootChanged && listener->path.inner.empty();
        if (listener->lastPosted && !changed && tree::sameValue(*listener->lastPosted, value)) return;
        listener->lastPosted = value;
        ValueEvent event{std::nullopt,
                         DataSnapshot::ofPresented(listener->path.key(), std::move(value), listener->orderBy), nullptr};
        if (!thread_) {
            // No thread of the store's own: the preparer runs just before the listener. A listener
            // removed before delivery is skipped.
            listener->queue->post([listener, event = std::move(event)]() mutable {
                if (!listener->alive) return;
                prepareEvent(listener->prepare, event);
                listener->callback(event);
            });
            return;
        }
        prepareEvent(listener->prepare, event);
        // What the snapshot and the preparer made came from this thread's heap: it is freed here.
        listener->queue->post([this, listener, keep = alive_, event = std::move(event)]() mutable {
            if (listener->alive) listener->callback(event);
            if (*keep) thread_->post([gone = std::move(event)] {});
        });
    }

    void load() {
        if (!file_) return;
        std::error_code ec;
        std::filesystem::create_directories(file_->parent_path(), ec);
        const files::ReadResult read = files::readFile(*file_, files::kDatabaseFileLimit);
        if (read.status == files::ReadStatus::Missing) return;
        if (read.status == files::ReadStatus::Unreadable) {
            log::error("The database file " + file_->string() + " could not be read (" + read.error +
                       "); the database starts empty and is kept in memory only, the file is left as it is");
            file_.reset();
            return;
        }
        tree::ParseResult parsed = read ? tree::parseStored(*read.bytes) : tree::ParseResult{};
        std::string reason = read ? parsed.error : read.error;
        if (parsed.value && !parsed.value->is_object() && !parsed.value->is_null())
            reason = "the top level is not an object";
        if (parsed.value && reason.empty()) {
            if (parsed.value->is_object())
                for (auto& [key, value] : parsed.value->get_ref<Json::object_t&>())
                    if (!keyError(key))
                        tree_[key] = Root{std::make_shared<const Json>(std::move(value)), std::string()};
            for (auto& [key, root] : tree_) root.text = fileText(*root.value);
            return;
        }
        if (files::setAside(*file_)) {
            log::error("The database file " + file_->string() + " is damaged (" + reason + "); it was set aside as " +
                       file_->string() + ".corrupt and the database starts empty");
        } else {
            log::error("The database file " + file_->string() + " is damaged (" + reason +
                       ") and could not be set aside; the database starts empty and is kept in memory only");
            file_.reset();
        }
    }

    /// Saves the tree when it changed since the last save. Runs in the store's steps (or, on the
    /// store's thread, once it runs out of them).
    void persist() {
        if (!file_) return;
        // The same text as the whole tree's dump, from the root keys' own texts.
        std::string whole = "{";
        {
            std::lock_guard lock(mutex_);
            if (!dirty_) return;
            dirty_ = false;
            for (const auto& [key, root] : tree_) {
                if (whole.size() > 1) whole += ',';
                whole += fileText(key);
                whole += ':';
                whole += root.text;
            }
        }
        whole += "}\n";
        const std::optional<std::string> error = files::writeAtomic(*file_, whole);
        // One line when saving starts failing and one when it works again, not one per write.
        if (error && !writeFailing_)
            log::error("The database could not be saved: " + *error + "; changes are kept in memory");
        if (!error && writeFailing_) log::info("The database is saved again to " + file_->string());
        writeFailing_ = error.has_value();
    }

    /// A root key's value (presented, never null) and, when there is a file, its text there.
    struct Root {
        std::shared_ptr<const Json> value;
        std::string text;
    };

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;  // the tree, the versions, the listeners and subscribers, dirty_
    std::map<std::string, Root> tree_;
    std::map<std::string, uint64_t> versions_;
    std::map<ListenerId, std::shared_ptr<MemoryListener>> listeners_;
    std::map<MessageChannels::SubscriptionId, std::shared_ptr<MemorySubscriber>> subscribers_;
    uint64_t nextId_ = 1;
    bool dirty_ = false;
    bool writeFailing_ = false;
    // Cleared as the store goes: steps queued on the main thread for it then do nothing.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<StoreThread> thread_;
};

/// A client's writes, transactions and messages, carried out one at a time in the order they were
/// made (as a networked client sends them), each in steps of the store of its own. Pushed to on
/// the main thread; finished in the store's steps.
struct OperationLine : std::enable_shared_from_this<OperationLine> {
    OperationLine(MainThreadQueue& q, std::shared_ptr<MemoryStore> s) : queue(q), store(std::move(s)) {}

    /// `operation` runs in a later step and calls finished() once it is over.
    void push(std::function<void()> operation) {
        std::unique_lock lock(mutex);
        waiting.push_back(std::move(operation));
        if (!busy) startNext(lock);
    }
    void finished() {
        std::unique_lock lock(mutex);
        startNext(lock);
    }
    bool idle() const {
        std::lock_guard lock(mutex);
        return !busy;
    }

    void startNext(std::unique_lock<std::mutex>& lock) {
        busy = !waiting.empty();
        if (!busy) return;
        std::function<void()> operation = std::move(waiting.front());
        waiting.pop_front();
        lock.unlock();
        store->schedule(queue, std::move(operation));
    }

    MainThreadQueue& queue;
    std::shared_ptr<MemoryStore> store;
    mutable std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    bool busy = false;
};

namespace {

/// One transaction on one node or several: read and run the function in one queued step,
/// commit in the next, run again when another writer changed one of its root keys in between.
struct MemoryTransaction : std::enable_shared_from_this<MemoryTransaction> {
    MemoryTransaction(MainThreadQueue& q, std::shared_ptr<MemoryStore> s, std::shared_ptr<std::atomic<bool>> a,
                      std::shared_ptr<OperationLine> l, tree::TransactionNodes n, TransactionFunction f)
        : queue(q),
          store(std::move(s)),
          clientAlive(std::move(a)),
          line(std::move(l)),
          nodes(std::move(n)),
          roots(nodes.roots()),
          function(std::move(f)),
          source(q) {}

    void fail(const std::string& error) {
        source.setError(error);
        line->finished();
    }
    void succeed(TransactionOutcome outcome) {
        source.setResult(std::move(outcome));
        line->finished();
    }
    /// The root keys' values as stored now (shared, not copied) and their versions.
    std::vector<std::shared_ptr<const Json>> read(std::vector<uint64_t>* versions) const {
        std::vector<std::shared_ptr<const Json>> values;
        for (const std::string& root : roots) {
            values.push_back(store->sharedRoot(root));
            if (versions) versions->push_back(store->version(root));
        }
        return values;
    }

    void attempt() {
        if (!*clientAlive)
            return fail("The database client was closed before the transaction on " + nodes.where() + " ran");
        std::vector<uint64_t> versions;
        const std::vector<std::shared_ptr<const Json>> values = read(&versions);
        MutableData data = nodes.input(values);
        TransactionResult result;
        if (auto failure = tree::runFunction(function, data, result, nodes.where())) return fail(*failure);
        if (result.abort) return succeed({false, nodes.snapshot(values)});
        if (auto failure = tree::resolveChange(nodes, values, result)) return fail(*failure);
        tree::TransactionNodes::Applied applied;
        if (auto failure = nodes.apply(values, std::move(result.value), applied)) return fail(*failure);
        store->schedule(queue, [self = shared_from_this(), versions = std::move(versions),
                                applied = std::move(applied)] { self->commit(versions, applied); });
    }

    void commit(const std::vector<uint64_t>& versions, const tree::TransactionNodes::Applied& applied) {
        if (!*clientAlive)
            return fail("The database client was closed before the transaction on " + nodes.where() + " committed");
        for (size_t i = 0; i < roots.size(); ++i) {
            if (store->version(roots[i]) == versions[i]) continue;
            if (++reruns > kMaxTransactionReruns) return fail(nodes.givenUp());
            // Read again at once, as a networked client does after a failed commit.
            return attempt();
        }
        // Root keys are written (and their listeners told) in the order of their names; none of
        // them when one cannot be stored.
        std::vector<size_t> changed = applied.changed;
        std::sort(changed.begin(), changed.end(), [this](size_t a, size_t b) { return roots[a] < roots[b]; });
        std::vector<MemoryStore::Change> changes;
        for (const size_t i : changed) {
            changes.push_back({roots[i], applied.roots[i], {}});
            if (auto error = MemoryStore::prepare(changes.back())) {
                const std::string failure =
                    "The transaction on " + nodes.where() + " returned a value that cannot be stored: " + *error;
                log::error(failure + "; the stored value is kept");
                return fail(failure);
            }
        }
        store->write(std::move(changes));
        succeed({true, nodes.snapshot(read(nullptr))});
    }

    MainThreadQueue& queue;
    std::shared_ptr<MemoryStore> store;
    std::shared_ptr<std::atomic<bool>> clientAlive;
    std::shared_ptr<OperationLine> line;
    tree::TransactionNodes nodes;
    std::vector<std::string> roots;
    TransactionFunction function;
    TaskSource<TransactionOutcome> source;
    int reruns = 0;
};

}  // namespace

std::shared_ptr<MemoryStore> MemoryDatabase::makeStore(std::optional<std::filesystem::path> file,
                                                       StoreThreading threading) {
    return std::make_shared<MemoryStore>(std::move(file), threading);
}

MemoryDatabase::MemoryDatabase(MainThreadQueue& queue, const std::filesystem::path& dataDirectory,
                               StoreThreading threading)
    : MemoryDatabase(queue, makeStore(dataDirectory / kFileName, threading)) {}

MemoryDatabase::MemoryDatabase(MainThreadQueue& queue, std::shared_ptr<MemoryStore> store)
    : queue_(queue),
      store_(std::move(store)),
      alive_(std::make_shared<std::atomic<bool>>(true)),
      line_(std::make_shared<OperationLine>(queue, store_)) {}

MemoryDatabase::~MemoryDatabase() {
    // What this client asked for is carried out before it goes (a last save of the game).
    waitForStore();
    *alive_ = false;
    store_->forget(this);
}

void MemoryDatabase::waitForStore() {
    do {
        store_->waitUntilIdle();
    } while (store_->threaded() && !line_->idle());
}

Task<DependencyStatus> MemoryDatabase::checkAndFixDependencies() {
    TaskSource<DependencyStatus> source(queue_);
    source.setResult(DependencyStatus::Available);
    return source.task();
}

ListenerId MemoryDatabase::addValueListener(const Query& query, ValueListener listener, ValuePreparer prepare) {
    tree::PathResult parsed = tree::parsePath(query.path());
    if (!parsed.path) {
        log::error("A database listener on \"" + query.path() + "\" was refused: " + parsed.error);
        queue_.post([listener = std::move(listener), error = parsed.error] {
            listener(ValueEvent{DatabaseError{kErrorInvalidPath, error}, DataSnapshot(), nullptr});
        });
        return 0;
    }
    auto entry = std::make_shared<MemoryListener>();
    entry->owner = this;
    entry->queue = &queue_;
    entry->path = std::move(*parsed.path);
    entry->orderBy = query.orderByChildKey();
    entry->callback = std::move(listener);
    entry->prepare = std::move(prepare);
    return store_->addListener(std::move(entry));
}

void MemoryDatabase::removeValueListener(ListenerId id) { store_->removeListener(this, id); }

Task<Unit> MemoryDatabase::setValue(const std::string& path, Json value) {
    tree::PathResult parsed = tree::parsePath(path);
    if (!parsed.path) return failedTask<Unit>(queue_, "Cannot write \"" + path + "\": " + parsed.error);
    // A store on its own thread checks a (large) value there.
    const bool checkLater = store_->threaded();
    if (!checkLater)
        if (auto error = tree::writeError(value, parsed.path->inner.size()))
            return failedTask<Unit>(queue_, "Cannot write \"" + path + "\": " + *error);
    TaskSource<Unit> source(queue_);
    line_->push([store = store_, alive = alive_, line = line_, node = std::move(*parsed.path), value = std::move(value),
                 source, checkLater]() mutable {
        std::optional<std::string> error = checkLater ? tree::writeError(value, node.inner.size()) : std::nullopt;
        if (!*alive) {
            source.setError("The database client was closed before the write to \"" + node.text() + "\"");
        } else if (error) {
            source.setError("Cannot write \"" + node.text() + "\": " + *error);
        } else {
            const std::shared_ptr<const Json> root = store->sharedRoot(node.root);
            if (auto error =
                    store->write(node.root, tree::withValueAt(root ? *root : Json(), node.inner, std::move(value)),
                                 "The write to \"" + node.text() + "\""))
                source.setError(*error);
            else
                source.setResult(Unit{});
        }
        line->finished();
    });
    return source.task();
}

Task<TransactionOutcome> MemoryDatabase::runTransaction(const std::string& path, TransactionFunction function) {
    tree::PathResult parsed = tree::parsePath(path);
    if (!parsed.path)
        return failedTask<TransactionOutcome>(queue_, "Cannot run a transaction on \"" + path + "\": " + parsed.error);
    if (!function)
        return failedTask<TransactionOutcome>(queue_,
                                              "Cannot run a transaction on \"" + path + "\" without a function");
    auto transaction = std::make_shared<MemoryTransaction>(
        queue_, store_, alive_, line_, tree::TransactionNodes{{std::move(*parsed.path)}, false}, std::move(function));
    line_->push([transaction] { transaction->attempt(); });
    return transaction->source.task();
}

Task<TransactionOutcome> MemoryDatabase::runMultiTransaction(const std::vector<std::string>& paths,
                                                             TransactionFunction function) {
    tree::PathsResult parsed = tree::parsePaths(paths);
    if (!parsed.paths)
        return failedTask<TransactionOutcome>(queue_, "Cannot run a transaction on several nodes: " + parsed.error);
    if (!function)
        return failedTask<TransactionOutcome>(queue_, "Cannot run a transaction on several nodes without a function");
    auto transaction = std::make_shared<MemoryTransaction>(
        queue_, store_, alive_, line_, tree::TransactionNodes{std::move(*parsed.paths), true}, std::move(function));
    line_->push([transaction] { transaction->attempt(); });
    return transaction->source.task();
}

MessageChannels::SubscriptionId MemoryDatabase::subscribe(const std::string& channel, MessageHandler handler) {
    if (auto error = keyError(channel)) {
        log::error("Cannot subscribe to the channel \"" + channel + "\": " + *error);
        return 0;
    }
    auto entry = std::make_shared<MemorySubscriber>();
    entry->owner = this;
    entry->queue = &queue_;
    entry->channel = channel;
    entry->handler = std::move(handler);
    return store_->addSubscriber(std::move(entry));
}

void MemoryDatabase::unsubscribe(SubscriptionId id) { store_->removeSubscriber(this, id); }

Task<Unit> MemoryDatabase::publish(const std::string& channel, std::string message) {
    if (auto error = keyError(channel))
        return failedTask<Unit>(queue_, "Cannot publish on the channel \"" + channel + "\": " + *error);
    TaskSource<Unit> source(queue_);
    line_->push([store = store_, line = line_, channel, message = std::move(message), source]() mutable {
        store->publish(channel, message);
        source.setResult(Unit{});
        line->finished();
    });
    return source.task();
}

Task<Json> MemoryDatabase::callRule(const std::string& function, std::vector<std::string>, bool) {
    return failedTask<Json>(queue_,
                            "The in-process database has no server rules (\"" + function + "\" was not called)");
}

}  // namespace twotaps::db
