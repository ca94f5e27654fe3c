// Writes, transactions and messages on the command connection, one at a time in the order they
// were made, and the listeners' reads, each step waiting for its replies (a link that blocks). A transaction on one
// node is the one-path case of a transaction on several: WATCH on every root key involved, a GET of each, the function,
// then one MULTI/EXEC with a SET (or DEL) and a PUBLISH for each root key that changed, run again when another writer
// got in first.

#include <algorithm>

#include "core/log.h"
#include "platform/db/copy_on_write.h"
#include "platform/redis/database_redis_impl.h"

namespace twotaps::db {

using namespace redis;

void RedisDatabase::Impl::runFrontOp() {
    Op& op = ops.front();
    const Outcome outcome = std::visit(
        [this](auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, SetOp>)
                return runSet(o);
            else if constexpr (std::is_same_v<T, TransactionOp>)
                return runTransaction(o);
            else if constexpr (std::is_same_v<T, RuleOp>)
                return runRule(o);
            else
                return runPublish(o);
        },
        op);
    // After a lost connection the operation stays first and runs again once reconnected.
    if (outcome == Outcome::ConnectionLost) return;
    ops.pop_front();
    std::lock_guard lock(mutex);
    --waiting;
}

Outcome RedisDatabase::Impl::lost() {
    // Dropped already when the server said it cannot serve yet.
    if (command) connectionLost(command->failure());
    return Outcome::ConnectionLost;
}

StepEnd RedisDatabase::Impl::lostStep() {
    if (command) connectionLost(command->failure());
    return StepEnd::lost();
}

bool RedisDatabase::Impl::unwatch() { return command->command({"UNWATCH"}) != nullptr; }

Outcome RedisDatabase::Impl::runPublish(PublishOp& op) {
    const std::string channel = current.channelFor(op.channel);
    const Reply reply = command->command({"PUBLISH", channel, op.message});
    if (!reply) return lost();
    if (notYet(reply.get())) {
        notReady(replyText(reply.get()));
        return Outcome::ConnectionLost;
    }
    if (isError(reply.get()))
        op.source.setError("The message could not be published: " + replyText(reply.get()));
    else
        op.source.setResult(Unit{});
    return Outcome::Done;
}

Outcome RedisDatabase::Impl::runRule(RuleOp& op) {
    if (refusedWithoutRules(op)) return Outcome::Done;
    if (!command->append(ruleCommand(op))) {
        op.source.setError("The call of \"" + op.function + "\" could not be made (out of memory)");
        return Outcome::Done;
    }
    const Reply reply = command->next();
    if (!reply) return lost();
    return takeRuleReply(op, reply.get());
}

/// Writes root keys' new values, as their stored texts (empty deletes), and announces each, in
/// one MULTI/EXEC. Returns the EXEC reply (nil when a watched key changed), or null when the
/// connection failed.
Reply RedisDatabase::Impl::writeRoots(const std::vector<std::pair<std::string, std::string>>& texts) {
    Link& link = *command;
    link.append({"MULTI"});
    for (const auto& [key, text] : texts) {
        if (text.empty())
            link.append({"DEL", key});
        else
            link.append({"SET", key, text});
        link.append({"PUBLISH", key, text});
    }
    link.append({"EXEC"});
    std::string notReadyReply;
    for (size_t i = 0; i < texts.size() * 2 + 1; ++i) {
        const Reply queued = link.next();
        if (!queued) return nullptr;
        if (notReadyReply.empty() && notYet(queued.get())) notReadyReply = replyText(queued.get());
    }
    Reply exec = link.next();
    if (!exec) return nullptr;
    // Nothing was written: the operation waits for the server, as after a lost connection.
    if (!notReadyReply.empty() || notYet(exec.get())) {
        notReady(notReadyReply.empty() ? replyText(exec.get()) : notReadyReply);
        return nullptr;
    }
    return exec;
}

Outcome RedisDatabase::Impl::runSet(SetOp& op) {
    if (!op.path.inner.empty()) {
        // A write inside a root key's value is a read-modify-write of the whole value.
        TransactionOp inner{{op.path},
                            false,
                            [value = op.value](MutableData&) { return TransactionResult::Success(value); },
                            TaskSource<TransactionOutcome>(queue)};
        std::optional<TransactionOutcome> unused;
        const StepEnd end = readModifyWrite(inner, unused);
        if (end.isLost()) return Outcome::ConnectionLost;
        if (!end.isDone())
            op.source.setError(end.reason());
        else
            op.source.setResult(Unit{});
        return Outcome::Done;
    }
    const std::string key = current.keyFor(op.path.root);
    std::string text = tree::storedText(op.value);
    if (text.size() > options.maxValueBytes) {
        op.source.setError("The write to \"" + op.path.text() + "\" was refused: " + tooLong(text.size()));
        return Outcome::Done;
    }
    const Reply exec = writeRoots({{key, text}});
    if (!exec) return lost();
    if (const std::string error = execError(exec.get()); !error.empty()) {
        op.source.setError("The write to \"" + op.path.text() + "\" failed: " + error);
        return Outcome::Done;
    }
    op.source.setResult(Unit{});
    Json presented = presentValue(std::move(op.value));
    remember(key, std::move(text), presented.is_null() ? nullptr : CopyOnWrite::make(std::move(presented)));
    return Outcome::Done;
}

Outcome RedisDatabase::Impl::runTransaction(TransactionOp& op) {
    std::optional<TransactionOutcome> outcome;
    const StepEnd end = readModifyWrite(op, outcome);
    if (end.isLost()) return Outcome::ConnectionLost;
    if (!end.isDone())
        op.source.setError(end.reason());
    else
        op.source.setResult(std::move(*outcome));
    return Outcome::Done;
}

/// WATCH and GET of `keys` (the Redis keys of nodes.roots()), pipelined: each key's value into
/// `values` (null: no value). Fails when one cannot be read (the keys are unwatched then).
StepEnd RedisDatabase::Impl::readRoots(const std::vector<std::string>& keys, const tree::TransactionNodes& nodes,
                                       std::vector<std::shared_ptr<const Json>>& values) {
    const std::string where = nodes.where();
    Link& link = *command;
    std::vector<std::string> watch = {"WATCH"};
    watch.insert(watch.end(), keys.begin(), keys.end());
    link.append(watch);
    for (const std::string& key : keys) link.append({"GET", key});
    const Reply watched = link.next();
    if (!watched) return lostStep();
    std::vector<Reply> stored;
    for (size_t i = 0; i < keys.size(); ++i) {
        stored.push_back(link.next());
        if (!stored.back()) return lostStep();
    }
    values.assign(keys.size(), nullptr);
    if (notYet(watched.get())) {
        notReady(replyText(watched.get()));
        return StepEnd::lost();
    }
    for (const Reply& reply : stored) {
        if (notYet(reply.get())) {
            notReady(replyText(reply.get()));
            return StepEnd::lost();
        }
    }
    std::string error = isError(watched.get()) ? replyText(watched.get()) : std::string();
    for (size_t i = 0; i < keys.size() && error.empty(); ++i) {
        const redisReply* reply = stored[i].get();
        if (isError(reply)) error = replyText(reply);
        if (reply->type != REDIS_REPLY_STRING) continue;
        TextValue parsed = read(keys[i], std::string_view(reply->str, reply->len));
        if (!parsed.error.empty()) {
            if (!unwatch()) return lostStep();
            // Overwriting a value nobody can read would lose it for good.
            return StepEnd::failed("The transaction on " + where + " was not run: the stored value of \"" +
                                   nodes.roots()[i] + "\" cannot be read (" + parsed.error + ")");
        }
        values[i] = std::move(parsed.value);
    }
    if (error.empty()) return StepEnd::done();
    if (!unwatch()) return lostStep();
    return StepEnd::failed("The transaction on " + where + " could not read the value" +
                           (nodes.several ? "s: " : ": ") + error);
}

/// Runs a transaction to its end: its outcome, or why it failed, or a lost connection (the caller
/// keeps the operation for the next connection).
StepEnd RedisDatabase::Impl::readModifyWrite(TransactionOp& op, std::optional<TransactionOutcome>& outcome) {
    const tree::TransactionNodes nodes{op.paths, op.several};
    const std::string where = nodes.where();
    std::vector<std::string> keys;
    for (const std::string& root : nodes.roots()) keys.push_back(current.keyFor(root));
    while (true) {
        std::vector<std::shared_ptr<const Json>> values;
        if (StepEnd read = readRoots(keys, nodes, values); !read.isDone()) return read;
        TransactionResult result;
        std::optional<std::string> failure;
        {
            // The function sees the values the client holds (one node is not copied); its data
            // lets go of them before the commit, which may change a list nothing else holds.
            MutableData data = nodes.input(values);
            failure = tree::runFunction(op.function, data, result, where);
        }
        const bool aborted = result.abort;
        Commit commit;
        if (!failure && !aborted) failure = prepareCommit(nodes, keys, values, std::move(result), commit);
        if (failure || aborted || commit.texts.empty()) {
            if (!unwatch()) return lostStep();
            if (failure) return StepEnd::failed(std::move(*failure));
            outcome = TransactionOutcome{!aborted, nodes.snapshot(values)};
            return StepEnd::done();
        }
        const Reply exec = writeRoots(commit.texts);
        if (!exec) return lostStep();
        if (exec->type == REDIS_REPLY_NIL) {
            if (++op.reruns > kMaxTransactionReruns) return StepEnd::failed(nodes.givenUp());
            pauseBeforeRerun(op.reruns);
            continue;
        }
        if (const std::string error = execError(exec.get()); !error.empty())
            return StepEnd::failed("The transaction on " + where + " failed: " + error);
        if (commit.change) makeChangedList(keys.front(), commit);
        // The values written are presented already; the outcome and the next read share them.
        outcome = TransactionOutcome{true, nodes.snapshot(commit.applied.roots)};
        for (size_t n = 0; n < commit.texts.size(); ++n) {
            // Offsets come only with a single spliced text.
            std::optional<std::vector<size_t>> offsets;
            if (n == 0) offsets.swap(commit.offsets);
            remember(commit.texts[n].first, std::move(commit.texts[n].second),
                     commit.applied.roots[commit.applied.changed[n]], std::move(offsets));
        }
        return StepEnd::done();
    }
}

/// The texts to write for a function's result, the values they hold and which root values
/// changed (no text: nothing changed). The failure text when the result cannot be stored.
std::optional<std::string> RedisDatabase::Impl::prepareCommit(const tree::TransactionNodes& nodes,
                                                              const std::vector<std::string>& keys,
                                                              std::vector<std::shared_ptr<const Json>>& values,
                                                              TransactionResult result, Commit& commit) {
    if (result.change && spliceChange(nodes, keys, values, *result.change, commit)) return commit.failure;
    if (auto failure = tree::resolveChange(nodes, values, result)) return failure;
    if (auto failure = nodes.apply(values, std::move(result.value), commit.applied)) return failure;
    for (const size_t i : commit.applied.changed)
        commit.texts.emplace_back(keys[i],
                                  commit.applied.roots[i] ? tree::storedText(*commit.applied.roots[i]) : std::string());
    for (const auto& [key, text] : commit.texts)
        if (text.size() > options.maxValueBytes)
            return "The transaction on " + nodes.where() +
                   " returned a value that cannot be stored: " + tooLong(text.size());
    return std::nullopt;
}

/// Prepares a change to a whole root list from the list's stored text (see ListChange), when the
/// client holds that text as the list's exact stored form: the children kept are neither checked
/// nor written out again, and the list itself is made once the commit is made
/// (makeChangedList). False when it cannot be done that way (the caller makes the whole value
/// then); otherwise the commit, or its failure, is filled.
bool RedisDatabase::Impl::spliceChange(const tree::TransactionNodes& nodes, const std::vector<std::string>& keys,
                                       std::vector<std::shared_ptr<const Json>>& values, ListChange& change,
                                       Commit& commit) {
    if (nodes.several || !nodes.paths.front().inner.empty() || !values.front() || !values.front()->is_array())
        return false;
    ParsedText& cached = parsedText(keys.front());
    if (cached.value != values.front()) return false;
    if (auto error = tree::changeError(*values.front(), change, 0)) {
        commit.failure = "The transaction on " + nodes.where() + " returned a change that cannot be made: " + *error;
        return true;
    }
    if (!cached.offsets) cached.offsets = tree::childOffsets(*cached.value, cached.text);
    // A list left empty or ending in a null is presented otherwise: the whole value is made then.
    if (!cached.offsets || !tree::keepsForm(*values.front(), change)) return false;
    tree::SplicedText spliced = tree::splicedText(cached.text, *cached.offsets, change);
    // The same list again: nothing to write.
    if (spliced.text == cached.text) return true;
    if (spliced.text.size() > options.maxValueBytes) {
        commit.failure = "The transaction on " + nodes.where() +
                         " returned a value that cannot be stored: " + tooLong(spliced.text.size());
        return true;
    }
    commit.applied.changed = {0};
    commit.texts.emplace_back(keys.front(), std::move(spliced.text));
    commit.offsets = std::move(spliced.offsets);
    commit.list = std::move(values.front());
    commit.change = std::move(change);
    return true;
}

namespace {

bool sameOwner(const std::shared_ptr<const Json>& a, const std::shared_ptr<const Json>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

/// Makes the list a committed change wrote (commit.list with commit.change) into
/// commit.applied.roots. The client's own references to the old list let go first (its parsed
/// text, the root's current value and the last values of listeners of the whole root, which
/// are told again with the new value); CopyOnWrite then makes the change to the list itself when
/// nothing else views it (no snapshot on another thread), and otherwise to a copy, with those
/// references as they were.
void RedisDatabase::Impl::makeChangedList(const std::string& key, Commit& commit) {
    std::shared_ptr<const Json> list = std::move(commit.list);
    ParsedText& cached = parsedText(key);
    if (cached.value == list) cached.value.reset();
    const auto root = roots.find(key);
    const bool rootHeld = root != roots.end() && root->second.value == list;
    std::vector<ListenerState*> viewers;
    if (rootHeld) {
        for (const ListenerId id : root->second.listeners) {
            const auto it = listeners.find(id);
            if (it == listeners.end() || !it->second.path.inner.empty() || !it->second.lastPosted ||
                !*it->second.lastPosted || !sameOwner(*it->second.lastPosted, list))
                continue;
            viewers.push_back(&it->second);
            it->second.lastPosted->reset();
        }
        root->second.value.reset();
    }
    ListChange& change = *commit.change;
    CopyOnWrite::Changed changed = CopyOnWrite::change(
        list, [&change](Json& value) { tree::changeInPlace(value, std::move(change)); },
        [&change](const Json& value) { return tree::changedList(value, std::move(change)); });
    if (changed.inPlace) {
        // The listeners' last value is gone: the next one (this write's own notice) is theirs.
        for (ListenerState* viewer : viewers) {
            viewer->lastPosted.reset();
            viewer->mustDeliver = true;
        }
    } else {
        for (ListenerState* viewer : viewers) *viewer->lastPosted = list;
    }
    // The root holds what is stored: the list changed in place, or the old one until its notice.
    if (rootHeld) root->second.value = list;
    commit.applied.roots = {std::move(changed.value)};
}

// ---------------------------------------------------------------------------------------------
// Listeners' reads on the command link

/// Reads the keys just subscribed and publishes a marker with each read, in one MULTI/EXEC:
/// messages that arrive before the marker are older than the value read and are skipped.
void RedisDatabase::Impl::sync(const std::vector<std::string>& keys) {
    if (rules) return readBack(keys);
    Link* link = command.get();
    if (!link) return;
    link->append({"MULTI"});
    std::vector<std::string> markers;
    for (const std::string& key : keys) {
        markers.push_back("#sync " + clientToken + " " + std::to_string(++markerCount));
        link->append({"GET", key});
        link->append({"PUBLISH", key, markers.back()});
    }
    link->append({"EXEC"});
    std::string notReadyReply;
    for (size_t i = 0; i < keys.size() * 2 + 1; ++i) {
        const Reply queued = link->next();
        if (!queued) return connectionLost(link->failure());
        if (notReadyReply.empty() && notYet(queued.get())) notReadyReply = replyText(queued.get());
    }
    const Reply exec = link->next();
    if (!exec) return connectionLost(link->failure());
    // Listening goes on once the server can serve: the keys are subscribed and read again then.
    if (!notReadyReply.empty() || notYet(exec.get()))
        return notReady(notReadyReply.empty() ? replyText(exec.get()) : notReadyReply);
    if (exec->type != REDIS_REPLY_ARRAY || exec->elements != keys.size() * 2) {
        const std::string reason = exec->type == REDIS_REPLY_ERROR ? replyText(exec.get()) : "an unexpected reply";
        for (const std::string& key : keys) refuse(key, reason);
        return;
    }
    takeSynced(keys, markers, exec.get());
}

void RedisDatabase::Impl::readBack(const std::vector<std::string>& keys) {
    Link* link = command.get();
    if (!link) return;
    std::vector<std::string> read;
    for (const std::string& key : keys) {
        const auto it = roots.find(key);
        if (it == roots.end() || it->second.listeners.empty()) continue;
        link->append({"FCALL_RO", "twotaps_read", "0", it->second.root});
        read.push_back(key);
    }
    std::vector<Reply> replies;
    for (size_t i = 0; i < read.size(); ++i) {
        replies.push_back(link->next());
        if (!replies.back()) return connectionLost(link->failure());
    }
    takeReadBack(read, replies);
}

/// A short random pause before running a transaction again: writers that keep meeting on one
/// key fall out of step, and none of them loses every time.
void RedisDatabase::Impl::pauseBeforeRerun(int reruns) {
    const int limit = std::min(50 << std::min(reruns, 7), 5000);
    std::uniform_int_distribution<int> micros(0, limit);
    std::this_thread::sleep_for(std::chrono::microseconds(micros(jitter)));
}

}  // namespace twotaps::db
