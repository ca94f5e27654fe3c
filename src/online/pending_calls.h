#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"

namespace twotaps::online {

/// The calls of a rules server's functions that this device has made and not yet seen through,
/// kept in the data directory ("pending-calls.json"), so that a submission pending when the game
/// ends (or the server is away) is sent at the next start instead of being lost. One call per
/// function is kept, the one with the highest score (its first argument): the rules keep only a
/// higher score, so it is the one that matters, and sending it again is harmless. The device's
/// secret is not kept here (it is added when a call is sent). Main thread only.
struct PendingCall {
    std::string function;
    /// The arguments after the secret: score first.
    std::vector<std::string> args;
};

/// The calls kept in `directory`; a damaged file is logged and set aside.
std::vector<PendingCall> pendingCalls(const std::filesystem::path& directory);

/// Sends `call` (the secret first) through `database` and keeps it in `directory` until the
/// server has taken or refused it. `done` gets the result on the main thread. A call that cannot
/// be kept is still sent, and the log says that it would be lost if the game ended first.
void sendKept(db::Database& database, const std::filesystem::path& directory, const std::string& secret,
              PendingCall call, std::function<void(const TaskResult<db::Json>&)> done);

}  // namespace twotaps::online
