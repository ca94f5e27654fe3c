// The replies of the rules server's calls, whatever link carried them: a function's result, the
// rules' version asked at every connect, ROLE.

#include "core/log.h"
#include "platform/redis/database_redis_impl.h"

namespace twotaps::db {

using namespace redis;

// Works for each kind of operation because they all carry a `source`; a new alternative in Op
// needs one too, or this no longer compiles.
void RedisDatabase::Impl::fail(Op& op, const std::string& error) {
    std::visit([&error](auto& o) { o.source.setError(error); }, op);
}

namespace {

/// A function's reply as JSON: integers, texts, nil (null) and lists of them.
Json replyJson(const redisReply* reply) {
    // Lists recurse, so an array of 1, "a" and nil becomes [1, "a", null]. A type without a case
    // of its own, an error nested in a list included, also ends as null.
    switch (reply->type) {
        case REDIS_REPLY_INTEGER:
            return reply->integer;
        case REDIS_REPLY_STRING:
        case REDIS_REPLY_STATUS:
            return replyText(reply);
        case REDIS_REPLY_ARRAY: {
            Json list = Json::array();
            for (size_t i = 0; i < reply->elements; ++i) list.push_back(replyJson(reply->element[i]));
            return list;
        }
        default:
            return nullptr;
    }
}

}  // namespace

// True means the task already has its error, so the caller must neither send the call nor settle
// it again. The log line is held back once the flag is set, but each refused call still gets its
// error.
bool RedisDatabase::Impl::refusedWithoutRules(RuleOp& op) {
    if (rules) return false;
    const std::string line = "The database server at " + current.text() + " has no twotaps rules (" + rulesMissing +
                             "): the game sends it nothing and plays offline; an admin sets the server up with "
                             "\"twotaps server setup\"";
    if (!rulesMissingLogged) log::error(line);
    rulesMissingLogged = true;
    op.source.setError("the database server has no twotaps rules; the game plays offline");
    return true;
}

std::vector<std::string> RedisDatabase::Impl::ruleCommand(const RuleOp& op) {
    // The "0" is FCALL's key count: everything after it reaches the function as plain arguments,
    // not as keys.
    std::vector<std::string> args = {op.readOnly ? "FCALL_RO" : "FCALL", op.function, "0"};
    args.insert(args.end(), op.args.begin(), op.args.end());
    return args;
}

Outcome RedisDatabase::Impl::takeRuleReply(RuleOp& op, const redisReply* reply) {
    // Tested before isError, since these replies are errors too. The task stays unsettled here, so
    // the operation can be kept and sent again on the next connection.
    if (notYet(reply)) {
        notReady(replyText(reply));
        return Outcome::ConnectionLost;
    }
    // The server's reason names no argument (the device's secret among them).
    if (isError(reply)) {
        op.source.setError("The server refused \"" + op.function + "\": " + replyText(reply));
        return Outcome::Done;
    }
    // The latest raise-only write of each kind, to send again after a move (resendRaises).
    if (op.function == "twotaps_submit" || op.function == "twotaps_record") {
        auto& latest = latestRaises[op.function];
        // Ten characters at most keeps the number within a long long; a missing, empty or longer
        // score ranks as -1.
        const auto scoreOf = [](const std::vector<std::string>& args) {
            return args.size() > 1 && !args[1].empty() && args[1].size() <= 10 ? std::stoll(args[1]) : -1;
        };
        // With "120" kept, a later "90" changes nothing, while another "120" replaces it, so the
        // newest arguments win a tie.
        if (latest.empty() || scoreOf(op.args) >= scoreOf(latest)) latest = op.args;
    }
    op.source.setResult(replyJson(reply));
    return Outcome::Done;
}

bool RedisDatabase::Impl::takeRulesReply(const redisReply* reply) {
    if (notYet(reply)) {
        notReady(replyText(reply));
        return false;
    }
    notReadyLogged = false;
    // Any integer counts, whatever its value. Another reply still returns true: the connection
    // stays up and refusedWithoutRules turns the calls away.
    rules = reply->type == REDIS_REPLY_INTEGER;
    rulesMissing = rules ? std::string() : isError(reply) ? replyText(reply) : "an unexpected reply";
    return true;
}

// ROLE answers with an array whose first element names the role; `error` is written only when the
// result is false.
bool RedisDatabase::Impl::roleIsPrimary(const redisReply* role, std::string& error) {
    if (role->type == REDIS_REPLY_ARRAY && role->elements > 0 && role->element[0]->type == REDIS_REPLY_STRING &&
        replyText(role->element[0]) == "master")
        return true;
    error = role->type == REDIS_REPLY_ARRAY && role->elements > 0 ? "ROLE says " + replyText(role->element[0])
                                                                  : "ROLE: " + replyText(role);
    return false;
}

}  // namespace twotaps::db
