// Writes, transactions and messages on the command connection, one at a time in the order they
// were made. A transaction on one node is the one-path case of a transaction on several:
// WATCH on every root key involved, a GET of each, the function, then one MULTI/EXEC with a SET
// (or DEL) and a PUBLISH for each root key that changed, run again when another writer got in
// first.

#include <algorithm>

#include "core/log.h"
#include "platform/database_redis_impl.h"

namespace twotaps::db {

using namespace redis;

void RedisDatabase::Impl::fail(Op& op, const std::string& error) {
    std::visit([&error](auto& o) { o.source.setError(error); }, op);
}

void RedisDatabase::Impl::runFrontOp() {
    Op& op = ops.front();
    const Outcome outcome = std::visit(
        [this](auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, SetOp>)
                return runSet(o);
            else if constexpr (std::is_same_v<T, TransactionOp>)
                return runTransaction(o);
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
    connectionLost(contextError(command.get()));
    return Outcome::ConnectionLost;
}

std::string RedisDatabase::Impl::lostText() {
    connectionLost(contextError(command.get()));
    return kLost;
}

bool RedisDatabase::Impl::unwatch() {
    const Reply reply(static_cast<redisReply*>(redisCommand(command.get(), "UNWATCH")));
    return reply != nullptr;
}

Outcome RedisDatabase::Impl::runPublish(PublishOp& op) {
    const std::string channel = current.channelFor(op.channel);
    Reply reply(static_cast<redisReply*>(redisCommand(command.get(), "PUBLISH %b %b", channel.data(), channel.size(),
                                                      op.message.data(), op.message.size())));
    if (!reply) return lost();
    if (isError(reply.get()))
        op.source.setError("The message could not be published: " + replyText(reply.get()));
    else
        op.source.setResult(Unit{});
    return Outcome::Done;
}

/// Writes root keys' new values, as their stored texts (empty deletes), and announces each, in
/// one MULTI/EXEC. Returns the EXEC reply (nil when a watched key changed), or null when the
/// connection failed.
Reply RedisDatabase::Impl::writeRoots(const std::vector<std::pair<std::string, std::string>>& texts) {
    redisContext* context = command.get();
    appendCommand(context, {"MULTI"});
    for (const auto& [key, text] : texts) {
        if (text.empty())
            appendCommand(context, {"DEL", key});
        else
            appendCommand(context, {"SET", key, text});
        appendCommand(context, {"PUBLISH", key, text});
    }
    appendCommand(context, {"EXEC"});
    for (size_t i = 0; i < texts.size() * 2 + 1; ++i)
        if (!nextReply(context)) return nullptr;
    return nextReply(context);
}

Outcome RedisDatabase::Impl::runSet(SetOp& op) {
    if (!op.path.inner.empty()) {
        // A write inside a root key's value is a read-modify-write of the whole value.
        TransactionOp inner{{op.path},
                            false,
                            [value = op.value](MutableData&) { return TransactionResult::Success(value); },
                            TaskSource<TransactionOutcome>(queue)};
        std::optional<TransactionOutcome> unused;
        const std::string failure = readModifyWrite(inner, unused);
        if (failure == kLost) return Outcome::ConnectionLost;
        if (!failure.empty())
            op.source.setError(failure);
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
    remember(key, std::move(text), presented.is_null() ? nullptr : std::make_shared<Json>(std::move(presented)));
    return Outcome::Done;
}

Outcome RedisDatabase::Impl::runTransaction(TransactionOp& op) {
    std::optional<TransactionOutcome> outcome;
    const std::string failure = readModifyWrite(op, outcome);
    if (failure == kLost) return Outcome::ConnectionLost;
    if (!failure.empty())
        op.source.setError(failure);
    else
        op.source.setResult(std::move(*outcome));
    return Outcome::Done;
}

/// WATCH and GET of `keys` (the Redis keys of nodes.roots()), pipelined: each key's value into
/// `values` (null: no value). An error
/// text when one cannot be read (the keys are unwatched then), or kLost.
std::string RedisDatabase::Impl::readRoots(const std::vector<std::string>& keys, const tree::TransactionNodes& nodes,
                                           std::vector<std::shared_ptr<const Json>>& values) {
    const std::string where = nodes.where();
    redisContext* context = command.get();
    std::vector<std::string> watch = {"WATCH"};
    watch.insert(watch.end(), keys.begin(), keys.end());
    appendCommand(context, watch);
    for (const std::string& key : keys) appendCommand(context, {"GET", key});
    const Reply watched = nextReply(context);
    if (!watched) return lostText();
    std::vector<Reply> stored;
    for (size_t i = 0; i < keys.size(); ++i) {
        stored.push_back(nextReply(context));
        if (!stored.back()) return lostText();
    }
    values.assign(keys.size(), nullptr);
    std::string error = isError(watched.get()) ? replyText(watched.get()) : std::string();
    for (size_t i = 0; i < keys.size() && error.empty(); ++i) {
        const redisReply* reply = stored[i].get();
        if (isError(reply)) error = replyText(reply);
        if (reply->type != REDIS_REPLY_STRING) continue;
        TextValue parsed = read(keys[i], std::string_view(reply->str, reply->len));
        if (!parsed.error.empty()) {
            if (!unwatch()) return lostText();
            // Overwriting a value nobody can read would lose it for good.
            return "The transaction on " + where + " was not run: the stored value of \"" + nodes.roots()[i] +
                   "\" cannot be read (" + parsed.error + ")";
        }
        values[i] = std::move(parsed.value);
    }
    if (error.empty()) return {};
    if (!unwatch()) return lostText();
    return "The transaction on " + where + " could not read the value" + (nodes.several ? "s: " : ": ") + error;
}

/// Runs a transaction to its end: its outcome, or an error text, or kLost after a lost
/// connection (the caller keeps the operation for the next connection).
std::string RedisDatabase::Impl::readModifyWrite(TransactionOp& op, std::optional<TransactionOutcome>& outcome) {
    const tree::TransactionNodes nodes{op.paths, op.several};
    const std::string where = nodes.where();
    std::vector<std::string> keys;
    for (const std::string& root : nodes.roots()) keys.push_back(current.keyFor(root));
    while (true) {
        std::vector<std::shared_ptr<const Json>> values;
        if (std::string failure = readRoots(keys, nodes, values); !failure.empty()) return failure;
        // The function sees the values the client holds; one node is not copied, and a whole
        // root value may be taken by the function (see runLent).
        TransactionResult result;
        std::string takenText;
        std::optional<std::string> failure = runLent(op, nodes, keys, values, result, takenText);
        tree::TransactionNodes::Applied applied;
        if (!failure && !result.abort) failure = nodes.apply(values, std::move(result.value), applied);
        // A value that was taken cannot be compared: its text can. Deleting it is a change.
        if (!failure && !result.abort && applied.changed.empty() && !takenText.empty()) applied.changed.push_back(0);
        if (failure || result.abort || applied.changed.empty()) {
            if (!unwatch()) return lostText();
            if (failure) return *failure;
            // The value as read, again, when the function took it and then gave up.
            if (!takenText.empty()) values.front() = read(keys.front(), takenText).value;
            outcome = TransactionOutcome{!result.abort, nodes.snapshot(values)};
            return {};
        }
        std::vector<std::pair<std::string, std::string>> texts;
        for (const size_t i : applied.changed) {
            texts.emplace_back(keys[i], applied.roots[i] ? tree::storedText(*applied.roots[i]) : std::string());
            if (texts.back().second.size() <= options.maxValueBytes) continue;
            if (!unwatch()) return lostText();
            return "The transaction on " + where +
                   " returned a value that cannot be stored: " + tooLong(texts.back().second.size());
        }
        if (!takenText.empty() && texts.front().second == takenText) {
            // The function took the value and returned it as it was.
            if (!unwatch()) return lostText();
            outcome = TransactionOutcome{true, nodes.snapshot(applied.roots)};
            remember(texts.front().first, std::move(texts.front().second), applied.roots.front());
            return {};
        }
        const Reply exec = writeRoots(texts);
        if (!exec) return lostText();
        if (exec->type == REDIS_REPLY_NIL) {
            if (++op.reruns > kMaxTransactionReruns) return nodes.givenUp();
            pauseBeforeRerun(op.reruns);
            continue;
        }
        if (const std::string error = execError(exec.get()); !error.empty())
            return "The transaction on " + where + " failed: " + error;
        // The values written are presented already; the outcome and the next read share them.
        outcome = TransactionOutcome{true, nodes.snapshot(applied.roots)};
        for (size_t n = 0; n < texts.size(); ++n)
            remember(texts[n].first, std::move(texts[n].second), applied.roots[applied.changed[n]]);
        return {};
    }
}

/// Runs the transaction's function on `values` (as read). A transaction on a whole root value
/// lends the function the client's only references to it (the read's and the parsed text's), so
/// that MutableData::takeValue can move a value nothing else views instead of copying it. After
/// a take `values` holds nothing for it and `takenText` its stored text; otherwise both are as
/// they were.
std::optional<std::string> RedisDatabase::Impl::runLent(TransactionOp& op, const tree::TransactionNodes& nodes,
                                                        const std::vector<std::string>& keys,
                                                        std::vector<std::shared_ptr<const Json>>& values,
                                                        TransactionResult& result, std::string& takenText) {
    const std::string where = nodes.where();
    ParsedText* cached =
        nodes.several || !nodes.paths.front().inner.empty() || !values.front() ? nullptr : &parsedText(keys.front());
    if (!cached || cached->value != values.front()) {
        MutableData data = nodes.input(values);
        return tree::runFunction(op.function, data, result, where);
    }
    // Nothing else reads the cache while the function runs: it runs on this thread.
    cached->value.reset();
    MutableData data(std::move(values.front()), true);
    std::optional<std::string> failure = tree::runFunction(op.function, data, result, where);
    if (data.taken()) {
        takenText = std::move(cached->text);
        cached->text.clear();
    } else {
        values.front() = data.shared();
        cached->value = values.front();
    }
    return failure;
}

/// A short random pause before running a transaction again: writers that keep meeting on one
/// key fall out of step, and none of them loses every time.
void RedisDatabase::Impl::pauseBeforeRerun(int reruns) {
    const int limit = std::min(50 << std::min(reruns, 7), 5000);
    std::uniform_int_distribution<int> micros(0, limit);
    std::this_thread::sleep_for(std::chrono::microseconds(micros(jitter)));
}

}  // namespace twotaps::db
