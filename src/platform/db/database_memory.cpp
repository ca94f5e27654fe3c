#include "platform/db/database_memory.h"

#include <algorithm>
#include <deque>
#include <map>

#include "core/files.h"
#include "core/log.h"
#include "platform/db/database_tree.h"

namespace twotaps::db {

namespace {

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

}  // namespace

class MemoryStore {
public:
    explicit MemoryStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) { load(); }

    const Json& rootValue(const std::string& root) const {
        static const Json kNone;
        const auto it = tree_.find(root);
        return it == tree_.end() ? kNone : *it->second.value;
    }
    /// The same, shared with the snapshots and transactions that read it (null: no value).
    std::shared_ptr<const Json> sharedRoot(const std::string& root) const {
        const auto it = tree_.find(root);
        return it == tree_.end() ? nullptr : it->second.value;
    }
    uint64_t version(const std::string& root) const {
        const auto it = versions_.find(root);
        return it == versions_.end() ? 0 : it->second;
    }

    /// Replaces a root key's value (presented, null deletes), then tells its listeners.
    void write(const std::string& root, Json value) {
        if (value == rootValue(root)) return;
        write(root, value.is_null() ? nullptr : std::make_shared<const Json>(std::move(value)));
    }
    /// The same for a value known to differ from the stored one, shared instead of copied.
    void write(const std::string& root, std::shared_ptr<const Json> value) {
        if (!value) {
            tree_.erase(root);
        } else {
            // Only a changed root key is dumped for the file; the others keep their text.
            std::string text = file_ ? fileText(*value) : std::string();
            tree_[root] = Root{std::move(value), std::move(text)};
        }
        ++versions_[root];
        persist();
        const std::shared_ptr<const Json> shared = sharedRoot(root);
        for (auto& [id, listener] : listeners_)
            if (listener->path.root == root) post(listener, shared, /*rootChanged=*/true);
    }

    ListenerId addListener(std::shared_ptr<MemoryListener> listener) {
        const ListenerId id = nextId_++;
        post(listener, sharedRoot(listener->path.root), /*rootChanged=*/false);
        listeners_.emplace(id, std::move(listener));
        return id;
    }
    void removeListener(const void* owner, ListenerId id) {
        const auto it = listeners_.find(id);
        if (it == listeners_.end() || it->second->owner != owner) return;
        it->second->alive = false;
        listeners_.erase(it);
    }

    MessageChannels::SubscriptionId addSubscriber(std::shared_ptr<MemorySubscriber> subscriber) {
        const auto id = nextId_++;
        subscribers_.emplace(id, std::move(subscriber));
        return id;
    }
    void removeSubscriber(const void* owner, MessageChannels::SubscriptionId id) {
        const auto it = subscribers_.find(id);
        if (it == subscribers_.end() || it->second->owner != owner) return;
        it->second->alive = false;
        subscribers_.erase(it);
    }
    void publish(const std::string& channel, const std::string& message) {
        for (auto& [id, subscriber] : subscribers_) {
            if (subscriber->channel != channel) continue;
            subscriber->queue->post([subscriber = subscriber, message] {
                if (subscriber->alive) subscriber->handler(message);
            });
        }
    }

    /// Drops everything a client left behind.
    void forget(const void* owner) {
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
    /// Posts the listener's node value when it differs from the last one posted. `rootChanged`:
    /// the root key's value just changed, which for a listener on the root key itself is its
    /// change (it heard every value before), so that a large value is not compared twice.
    static void post(const std::shared_ptr<MemoryListener>& listener, const std::shared_ptr<const Json>& root,
                     bool rootChanged) {
        std::shared_ptr<const Json> value = tree::sharedValueAt(root, listener->path.inner);
        const bool changed = rootChanged && listener->path.inner.empty();
        if (listener->lastPosted && !changed && tree::sameValue(*listener->lastPosted, value)) return;
        listener->lastPosted = value;
        ValueEvent event{std::nullopt,
                         DataSnapshot::ofPresented(listener->path.key(), std::move(value), listener->orderBy), nullptr};
        // A listener removed before delivery is skipped. There is no client thread: the preparer
        // runs just before the listener.
        listener->queue->post([listener, event = std::move(event)]() mutable {
            if (!listener->alive) return;
            prepareEvent(listener->prepare, event);
            listener->callback(event);
        });
    }

private:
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

    void persist() {
        if (!file_) return;
        // The same text as the whole tree's dump, from the root keys' own texts.
        std::string whole = "{";
        for (const auto& [key, root] : tree_) {
            if (whole.size() > 1) whole += ',';
            whole += fileText(key);
            whole += ':';
            whole += root.text;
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
    std::map<std::string, Root> tree_;
    std::map<std::string, uint64_t> versions_;
    std::map<ListenerId, std::shared_ptr<MemoryListener>> listeners_;
    std::map<MessageChannels::SubscriptionId, std::shared_ptr<MemorySubscriber>> subscribers_;
    uint64_t nextId_ = 1;
    bool writeFailing_ = false;
};

/// A client's writes, transactions and messages, carried out one at a time in the order they were
/// made (as a networked client sends them), each in queued steps of its own.
struct OperationLine : std::enable_shared_from_this<OperationLine> {
    explicit OperationLine(MainThreadQueue& q) : queue(q) {}

    /// `operation` runs in a later queued step and calls finished() once it is over.
    void push(std::function<void()> operation) {
        waiting.push_back(std::move(operation));
        if (!busy) startNext();
    }
    void finished() { startNext(); }

    void startNext() {
        busy = !waiting.empty();
        if (!busy) return;
        std::function<void()> operation = std::move(waiting.front());
        waiting.pop_front();
        queue.post(std::move(operation));
    }

    MainThreadQueue& queue;
    std::deque<std::function<void()>> waiting;
    bool busy = false;
};

namespace {

/// One transaction on one node or several: read and run the function in one queued step,
/// commit in the next, run again when another writer changed one of its root keys in between.
struct MemoryTransaction : std::enable_shared_from_this<MemoryTransaction> {
    MemoryTransaction(MainThreadQueue& q, std::shared_ptr<MemoryStore> s, std::shared_ptr<bool> a,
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
        queue.post([self = shared_from_this(), versions = std::move(versions), applied = std::move(applied)] {
            self->commit(versions, applied);
        });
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
        // Root keys are written (and their listeners told) in the order of their names.
        std::vector<size_t> changed = applied.changed;
        std::sort(changed.begin(), changed.end(), [this](size_t a, size_t b) { return roots[a] < roots[b]; });
        for (const size_t i : changed) store->write(roots[i], applied.roots[i]);
        succeed({true, nodes.snapshot(read(nullptr))});
    }

    MainThreadQueue& queue;
    std::shared_ptr<MemoryStore> store;
    std::shared_ptr<bool> clientAlive;
    std::shared_ptr<OperationLine> line;
    tree::TransactionNodes nodes;
    std::vector<std::string> roots;
    TransactionFunction function;
    TaskSource<TransactionOutcome> source;
    int reruns = 0;
};

}  // namespace

std::shared_ptr<MemoryStore> MemoryDatabase::makeStore(std::optional<std::filesystem::path> file) {
    return std::make_shared<MemoryStore>(std::move(file));
}

MemoryDatabase::MemoryDatabase(MainThreadQueue& queue, const std::filesystem::path& dataDirectory)
    : MemoryDatabase(queue, makeStore(dataDirectory / kFileName)) {}

MemoryDatabase::MemoryDatabase(MainThreadQueue& queue, std::shared_ptr<MemoryStore> store)
    : queue_(queue),
      store_(std::move(store)),
      alive_(std::make_shared<bool>(true)),
      line_(std::make_shared<OperationLine>(queue)) {}

MemoryDatabase::~MemoryDatabase() {
    *alive_ = false;
    store_->forget(this);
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
    if (auto error = tree::writeError(value, parsed.path->inner.size()))
        return failedTask<Unit>(queue_, "Cannot write \"" + path + "\": " + *error);
    TaskSource<Unit> source(queue_);
    line_->push([store = store_, alive = alive_, line = line_, node = std::move(*parsed.path), value = std::move(value),
                 source]() mutable {
        if (!*alive) {
            source.setError("The database client was closed before the write to \"" + node.text() + "\"");
        } else {
            store->write(node.root, tree::withValueAt(store->rootValue(node.root), node.inner, std::move(value)));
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
