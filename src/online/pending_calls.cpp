/*
 * Keeps rule calls in a small JSON file until the server has settled them, so that a score
 * outlives a lost connection or a closed game. sendKept writes the call to the file, sends it, and
 * takes it out once the answer is final; pendingCalls reads back what is left, for a later start
 * to send again. The file holds the best call for each function, judged by the score in the first
 * argument.
 */
#include "online/pending_calls.h"

#include <charconv>

#include "core/files.h"
#include "core/log.h"

namespace twotaps::online {

namespace {

constexpr const char* kFile = "pending-calls.json";

// -1 stands for no readable score and ranks below every real one: from_chars leaves `score` as it
// was when the text has no number or one too large.
long long scoreOf(const PendingCall& call) {
    long long score = -1;
    if (!call.args.empty()) std::from_chars(call.args[0].data(), call.args[0].data() + call.args[0].size(), score);
    return score;
}

// Returns the error text, or nothing on success. An empty list removes the file, and removing one
// that does not exist is no error.
std::optional<std::string> writeCalls(const std::filesystem::path& directory, const std::vector<PendingCall>& calls) {
    const std::filesystem::path file = directory / kFile;
    if (calls.empty()) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        if (ec) return ec.message();
        return std::nullopt;
    }
    db::Json list = db::Json::array();
    for (const PendingCall& call : calls) list.push_back({{"function", call.function}, {"args", call.args}});
    return files::writeAtomic(file, list.dump());
}

/// Whether the call is seen through: the server took it or refused it for good (not a lost
/// connection, a closed client or a server without the rules, which a later start may meet
/// otherwise).
bool settled(const TaskResult<db::Json>& result) {
    // Rests on the wording of the client's error: if that changed, refused calls would stay in the
    // file and be sent again at later starts.
    return result.isCompleted() || result.error.starts_with("The server refused");
}

}  // namespace

// All or nothing: one malformed entry sets the whole file aside and returns no calls. A file that
// cannot be read stays, as a later start may manage it.
std::vector<PendingCall> pendingCalls(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / kFile;
    const files::ReadResult read = files::readFile(file, files::kSmallFileLimit);
    if (read.status == files::ReadStatus::Missing) return {};
    std::vector<PendingCall> calls;
    const auto damaged = [&](const std::string& why) {
        log::error("The pending submissions file " + file.string() + " is damaged (" + why +
                   "); it is set aside and what it held is lost");
        files::setAside(file);
        return std::vector<PendingCall>{};
    };
    if (read.status == files::ReadStatus::Unreadable) {
        log::error("The pending submissions file " + file.string() + " cannot be read (" + read.error +
                   "); it is left as it is");
        return {};
    }
    if (!read) return damaged(read.error);
    const db::Json list = db::Json::parse(*read.bytes, nullptr, false);
    if (!list.is_array()) return damaged("not a JSON list");
    for (const db::Json& entry : list) {
        // The null default makes a missing field fail the type test instead of throwing.
        if (!entry.is_object() || !entry.value("function", db::Json()).is_string() ||
            !entry.value("args", db::Json()).is_array())
            return damaged("an entry is not a call");
        PendingCall call{entry["function"].get<std::string>(), {}};
        for (const db::Json& arg : entry["args"]) {
            if (!arg.is_string()) return damaged("an argument is not a text");
            call.args.push_back(arg.get<std::string>());
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

void sendKept(db::Database& database, const std::filesystem::path& directory, const std::string& secret,
              PendingCall call, std::function<void(const TaskResult<db::Json>&)> done) {
    std::vector<PendingCall> calls = pendingCalls(directory);
    bool kept = false;
    for (PendingCall& other : calls) {
        if (other.function != call.function) continue;
        // With 300 kept and 250 new, the file keeps 300 while 250 is sent. An equal score takes
        // over, with its newer name and date.
        if (scoreOf(call) >= scoreOf(other)) other = call;
        kept = true;
    }
    if (!kept) calls.push_back(call);
    if (auto error = writeCalls(directory, calls))
        log::error("The submission could not be kept in the data directory (" + *error +
                   "); it is lost if the game ends before the server has it");
    // The secret joins the arguments only here, after the file is written, so it is not stored
    // there.
    std::vector<std::string> args = {secret};
    args.insert(args.end(), call.args.begin(), call.args.end());
    database.callRule(call.function, std::move(args), false)
        .continueWith([directory, call, done = std::move(done)](const TaskResult<db::Json>& result) {
            if (settled(result)) {
                // Read again because other calls may have been kept since the sending. A settled
                // 250 removes scores up to 250 and leaves a kept 300.
                std::vector<PendingCall> left = pendingCalls(directory);
                std::erase_if(left, [&](const PendingCall& other) {
                    return other.function == call.function && scoreOf(other) <= scoreOf(call);
                });
                if (auto error = writeCalls(directory, left))
                    log::error("The pending submissions file cannot be updated (" + *error + ")");
            }
            if (done) done(result);
        });
}

}  // namespace twotaps::online
