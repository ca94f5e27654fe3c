#pragma once

#include <string>
#include <vector>

namespace twotaps::app {

/// `twotaps server setup|check [--db URL] [--aclfile FILE]`: sets a Redis 7 server up for games
/// (the rule library, the ACL users, the move of a one-document leaderboard) or says what is
/// missing. `args` are the words after "server". Returns the exit status (0 done / all there,
/// 1 failed / something missing, 2 bad arguments).
int runServerCommand(const std::vector<std::string>& args);

/// The rule library's text for key prefix `prefix` with the secret part `secret`.
std::string rulesLibrary(const std::string& prefix, const std::string& secret);

}  // namespace twotaps::app
