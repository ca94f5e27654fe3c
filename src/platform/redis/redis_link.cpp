/*
 * Finds the first error in an EXEC reply and spaces out the attempts to reconnect.
 */
#include "platform/redis/redis_link.h"

#include <algorithm>

namespace twotaps::db::redis {

std::string execError(const redisReply* exec) {
    if (exec->type == REDIS_REPLY_ERROR) return replyText(exec);
    if (exec->type == REDIS_REPLY_ARRAY)
        for (size_t i = 0; i < exec->elements; ++i)
            if (isError(exec->element[i])) return replyText(exec->element[i]);
    return {};
}

// The wait is used before it is doubled: from 1 s up to 5 s, the waits are 1, 2, 4, 5 and 5 s.
void Backoff::failed(std::chrono::steady_clock::time_point now) {
    nextAttempt_ = now + wait_;
    wait_ = std::min(wait_ * 2, last_);
}

void Backoff::reset() {
    wait_ = first_;
    nextAttempt_ = {};
}

}  // namespace twotaps::db::redis
