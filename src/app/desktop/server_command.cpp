/*
 * Prepares a Redis server for the games, or reports what it still lacks. One connection is opened
 * with the admin's address, the server's condition is read once into a ServerState, and that
 * snapshot goes either to checkServer, which only prints, or to setUpServer, which makes the
 * changes. Both rebuild the expected rule library from a template, the key prefix and a secret,
 * and compare it with the loaded text. The secret is recovered from the loaded library itself,
 * which lets setup run again without losing touch with the keys stored under it.
 */
#include "app/desktop/server_command.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>

#include "core/log.h"
#include "platform/redis/desktop/socket_transport.h"
#include "platform/redis/redis_address.h"

namespace twotaps::app {

// Without extern, a const pointer at namespace scope would be private to this source file. The
// text holds the slots {{PREFIX}} and {{SECRET}}, which rulesLibrary fills.
extern const char* const kRulesLibraryTemplate;

namespace {

using db::redis::Link;
using db::redis::Reply;

/// A line on the standard error through the log's filter: it quotes the command line and the
/// server's replies.
void serverSays(const std::string& text) { std::fprintf(stderr, "%s\n", log::line("twotaps server: " + text).c_str()); }

// For mistakes in the command's words, which are found before a connection is opened; failures
// after that give status 1 instead.
int serverUsage(const std::string& message) {
    serverSays(message);
    std::fputs("(see twotaps server --help)\n", stderr);
    return 2;
}

std::string serverHelpText() {
    return R"(usage: twotaps server setup|check --db redis://ADMIN@HOST:PORT/PREFIX [--aclfile FILE]

Sets a Redis 7 server up for the games (setup), or says what is missing (check).

setup   loads or upgrades the rule library (every write a game makes, checked on the server),
        makes or updates the users "game" (only the library's functions, the hint channels and
        push channels) and "operator" (push messages, remote configuration, ad identifiers),
        turns off the default user, saves the ACL to the server's aclfile (every node of a
        deployment loads the same file), and moves a one-document leaderboard into the
        board. It can be run again: what is there already is left as it is.
check   says for each of these whether it is there; exit status 0 when all are.

  --db URL        the admin's address; the password comes from TWOTAPS_DB_PASSWORD
  --aclfile FILE  also writes the ACL (passwords hashed) to FILE, for the other nodes

Passwords of the users made: TWOTAPS_GAME_PASSWORD, TWOTAPS_OPERATOR_PASSWORD (needed the first
time; when unset later, the users keep theirs).
)";
}

// The search goes on behind the inserted value, so a value that contains the name itself is not
// replaced again and the loop ends. For example, "{{X}}-{{X}}" with the name {{X}} and the value 7
// becomes "7-7".
std::string filled(std::string text, const std::string& name, const std::string& value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// Each 32-bit number gives eight hex digits, lowest four bits first, so four draws fill the 32
// digits: 0x1234abcd adds "dcba4321". Hex digits also cannot contain the quote that ends the
// secret in the library's code, where Admin::read looks for it.
std::string newRulesSecret() {
    std::random_device device;
    static const char* hex = "0123456789abcdef";
    std::string secret;
    while (secret.size() < 32) {
        uint32_t bits = device();
        for (int i = 0; i < 8; ++i, bits >>= 4) secret += hex[bits & 15u];
    }
    return secret;
}

std::string replyString(const redisReply* reply) { return db::redis::replyText(reply); }

/// The text of a key/value list reply (FUNCTION LIST's library entries) at `key`.
const redisReply* replyField(const redisReply* map, const std::string& key) {
    // Keys and values alternate in the list, so with four elements the loop looks at 0 and 2; a
    // last key without a value is passed over. The pointer returned leads into `map` and is valid
    // only while the reply that owns it lives.
    if (!map || map->type != REDIS_REPLY_ARRAY) return nullptr;
    for (size_t i = 0; i + 1 < map->elements; i += 2)
        if (replyString(map->element[i]) == key) return map->element[i + 1];
    return nullptr;
}

/// What the server holds now.
struct ServerState {
    // Unset when the library is not loaded.
    std::optional<std::string> libraryCode;
    // Unset when there is no library, or when its code does not show the secret in the expected
    // form.
    std::optional<std::string> secret;
    bool gameUser = false, operatorUser = false, defaultOn = false, aclfile = false;
    // boardExists can only be found out when the secret is known, because the board's key contains
    // it.
    bool boardExists = false, oldLeaders = false;
};

// Owns the connection and runs one command at a time on it: call waits for the answer before
// returning, so a reply belongs to the command just sent.
class Admin {
public:
    Admin(std::unique_ptr<Link> link, db::RedisAddress address)
        : link_(std::move(link)), address_(std::move(address)) {}
    const std::string& prefix() const { return address_.prefix; }

    /// The reply; null after printing why when the connection failed.
    Reply call(const std::vector<std::string>& args) {
        if (!link_->append(args)) return nullptr;
        Reply reply = link_->next();
        if (!reply) serverSays("the server stopped answering (" + link_->failure() + ")");
        return reply;
    }

    // Takes the snapshot that both commands work from. A lost connection, or an error reply to
    // FUNCTION LIST or ACL GETUSER, gives no state at all; an error reply to CONFIG GET or EXISTS
    // merely leaves its flag false, since the reply then has the wrong type.
    std::optional<ServerState> read() {
        ServerState state;
        const Reply libraries = call({"FUNCTION", "LIST", "LIBRARYNAME", "twotaps", "WITHCODE"});
        if (!libraries) return std::nullopt;
        if (db::redis::isError(libraries.get())) return refused("FUNCTION LIST", libraries.get());
        // The type is tested before the element count, so a reply that is not a list is treated as
        // no library.
        for (size_t i = 0; libraries->type == REDIS_REPLY_ARRAY && i < libraries->elements; ++i) {
            const redisReply* library = libraries->element[i];
            const redisReply* name = replyField(library, "library_name");
            const redisReply* code = replyField(library, "library_code");
            if (!name || replyString(name) != "twotaps" || !code) continue;
            state.libraryCode = replyString(code);
            // Finds the secret in the library's source: from `local S = P .. ':rules:abc'` it
            // takes abc, the text between the marker and the next quote. The template has to keep
            // this wording. If the marker is not found, setup makes a new secret, and the keys
            // under the old one are no longer those the library uses.
            const std::string marker = "local S = P .. ':rules:";
            const size_t at = state.libraryCode->find(marker);
            if (at != std::string::npos) {
                const size_t start = at + marker.size();
                const size_t end = state.libraryCode->find('\'', start);
                if (end != std::string::npos) state.secret = state.libraryCode->substr(start, end - start);
            }
        }
        for (const char* user : {"game", "operator", "default"}) {
            const Reply info = call({"ACL", "GETUSER", user});
            if (!info) return std::nullopt;
            if (db::redis::isError(info.get())) return refused("ACL GETUSER", info.get());
            // For a user that does not exist the server answers with a null reply rather than an
            // error, so the reply's type tells the two apart.
            const bool exists = info->type == REDIS_REPLY_ARRAY;
            if (std::string(user) == "game") state.gameUser = exists;
            if (std::string(user) == "operator") state.operatorUser = exists;
            if (std::string(user) == "default" && exists) {
                // The flags are a list of words, and the user counts as on if "on" is among them.
                const redisReply* flags = replyField(info.get(), "flags");
                for (size_t f = 0; flags && f < flags->elements; ++f)
                    if (replyString(flags->element[f]) == "on") state.defaultOn = true;
            }
        }
        const Reply aclfile = call({"CONFIG", "GET", "aclfile"});
        if (!aclfile) return std::nullopt;
        // The answer is a pair of name and value; an empty value means that the server was started
        // without an aclfile.
        state.aclfile = aclfile->type == REDIS_REPLY_ARRAY && aclfile->elements == 2 && aclfile->element[1]->len > 0;
        if (state.secret) {
            const Reply board = call({"EXISTS", prefix() + ":rules:" + *state.secret + ":board"});
            if (!board) return std::nullopt;
            state.boardExists = board->type == REDIS_REPLY_INTEGER && board->integer == 1;
        }
        // The old list lies directly under the prefix, so it can be looked for without the secret.
        const Reply old = call({"EXISTS", prefix() + ":Leaders"});
        if (!old) return std::nullopt;
        state.oldLeaders = old->type == REDIS_REPLY_INTEGER && old->integer == 1;
        return state;
    }

    // Returns an empty state every time, so that read can report a refusal and leave in one
    // statement.
    std::optional<ServerState> refused(const char* what, const redisReply* reply) {
        serverSays(std::string("the server refused ") + what + ": " + replyString(reply));
        return std::nullopt;
    }

private:
    std::unique_ptr<Link> link_;
    db::RedisAddress address_;
};

/// The ACL words of a user (after its name), without its password.
std::vector<std::string> gameRules(const std::string& p, const std::string& secret) {
    // ACL rules apply from left to right, so the resets must come before the grants. They make a
    // repeated setup end with exactly these rights: without clearselectors, for instance, each run
    // would add one more copy of the selector built below.
    std::vector<std::string> words = {"on", "resetkeys", "resetchannels", "-@all", "clearselectors"};
    // The functions are granted by name, not FCALL as a whole, so this user cannot call
    // twotaps_migrate, which setup runs as the admin.
    for (const char* f : {"twotaps_submit", "twotaps_record"}) words.push_back(std::string("+fcall|") + f);
    for (const char* f : {"twotaps_read", "twotaps_own", "twotaps_top", "twotaps_version"})
        words.push_back(std::string("+fcall_ro|") + f);
    for (const char* c : {"+subscribe", "+unsubscribe", "+ping", "+role"}) words.emplace_back(c);
    // Each word allows one channel pattern: with the prefix g they include &g:score and, for the
    // devices' own channels, &g:channel/push-*. Publishing is not granted here, only in the
    // selector below and there for three channels.
    for (const char* node : {"Leaders", "score", "name", "remote_config", "AndroidAppID", "BannerAndroid",
                             "InterAndroid", "RewardAndroid", "channel/push", "channel/push-*"})
        words.push_back("&" + p + ":" + node);
    // What the library's functions run, on the caller's rights: only under the secret prefix
    // (and reads of the public keys), and hints on the three views' channels.
    words.push_back("(+zscore +zrevrank +zadd +zrevrange +hset +hget +hmget +hdel +get +set +publish ~" + p +
                    ":rules:" + secret + ":* %R~" + p + ":* resetchannels &" + p + ":Leaders &" + p + ":score &" + p +
                    ":name)");
    return words;
}

// The operator works on keys directly, with GET and SET, so it needs key patterns in its main
// rules. It gets no access to the leaderboard or to the keys under the secret.
std::vector<std::string> operatorRules(const std::string& p) {
    std::vector<std::string> words = {"on",   "resetkeys", "resetchannels", "-@all", "clearselectors",           "+get",
                                      "+set", "+publish",  "+ping",         "+role", "+fcall_ro|twotaps_version"};
    // Each of these names is both a key and a channel, so the operator can store a value and
    // announce the change under the same name.
    for (const char* node : {"remote_config", "AndroidAppID", "BannerAndroid", "InterAndroid", "RewardAndroid"}) {
        words.push_back("~" + p + ":" + node);
        words.push_back("&" + p + ":" + node);
    }
    words.push_back("&" + p + ":channel/push");
    words.push_back("&" + p + ":channel/push-*");
    return words;
}

// Changes nothing on the server. It prints a line for each item even after one is missing, and the
// status is 0 only when all are there.
int checkServer(Admin& admin, const ServerState& state) {
    // Compares the whole text, built with the secret found on the server, so a changed template or
    // a different prefix makes the library count as not current.
    const bool current =
        state.libraryCode && state.secret && *state.libraryCode == rulesLibrary(admin.prefix(), *state.secret);
    // The last item is missing only when the old list exists and the board does not; setUpServer
    // moves the leaderboard under the same condition.
    const std::pair<const char*, bool> items[] = {
        {"the rule library \"twotaps\", current", current},
        {"the user \"game\"", state.gameUser},
        {"the user \"operator\"", state.operatorUser},
        {"the default user off", !state.defaultOn},
        {"an aclfile that the server loads", state.aclfile},
        {"no one-document leaderboard left to move", state.boardExists || !state.oldLeaders},
    };
    bool all = true;
    for (const auto& [what, ok] : items) {
        std::printf("%s %s\n", ok ? "ok     " : "missing", what);
        all = all && ok;
    }
    return all ? 0 : 1;
}

bool setUser(Admin& admin, const char* user, bool exists, std::vector<std::string> rules,
             const char* passwordVariable) {
    const char* password = std::getenv(passwordVariable);
    // A new user cannot be made without a password, while an existing one may keep its own. A
    // variable that is set but empty counts as unset.
    if (!exists && (!password || !*password)) {
        serverSays(std::string(passwordVariable) + " is needed to make the user \"" + user + "\"");
        return false;
    }
    std::vector<std::string> args = {"ACL", "SETUSER", user};
    args.insert(args.end(), rules.begin(), rules.end());
    // resetpass drops the earlier passwords first; with ">" alone the new one would be added and
    // the old ones would go on working. When no password is given neither word is sent, and since
    // the rules do not reset passwords the user keeps the present one.
    if (password && *password) {
        args.emplace_back("resetpass");
        args.push_back(std::string(">") + password);
    }
    const Reply reply = admin.call(args);
    if (!reply) return false;
    if (db::redis::isError(reply.get())) {
        serverSays(std::string("the server refused the user \"") + user + "\": " + replyString(reply.get()));
        return false;
    }
    std::printf("user \"%s\": %s%s\n", user, exists ? "updated" : "made",
                password && *password ? ", password set" : ", password kept");
    return true;
}

// Stops with status 1 at the first failure it detects and undoes nothing; a later run reads the
// state afresh and goes on from there. The default user is turned off only after both users have
// been made, so a failure with either leaves it as it was.
int setUpServer(Admin& admin, const ServerState& state, const std::optional<std::string>& aclfile) {
    // A secret already in use is kept because the board's key contains it: under a new one, the
    // library would no longer find the existing board.
    const std::string secret = state.secret.value_or(newRulesSecret());
    const std::string library = rulesLibrary(admin.prefix(), secret);
    if (state.libraryCode && *state.libraryCode == library) {
        std::printf("rule library \"twotaps\": unchanged\n");
    } else {
        // REPLACE is needed for an upgrade, since the server refuses to load a library whose name
        // is already taken.
        const Reply loaded = admin.call({"FUNCTION", "LOAD", "REPLACE", library});
        if (!loaded) return 1;
        if (db::redis::isError(loaded.get())) {
            serverSays("the server refused the rule library: " + replyString(loaded.get()));
            return 1;
        }
        std::printf("rule library \"twotaps\": %s\n", state.libraryCode ? "upgraded" : "loaded");
    }
    // Gets the same secret as the library, so that the key pattern in the user's selector matches
    // the keys the functions touch.
    if (!setUser(admin, "game", state.gameUser, gameRules(admin.prefix(), secret), "TWOTAPS_GAME_PASSWORD")) return 1;
    if (!setUser(admin, "operator", state.operatorUser, operatorRules(admin.prefix()), "TWOTAPS_OPERATOR_PASSWORD"))
        return 1;
    if (state.defaultOn) {
        const Reply off = admin.call({"ACL", "SETUSER", "default", "off"});
        if (!off) return 1;
        std::printf("default user: turned off\n");
    } else {
        std::printf("default user: off already\n");
    }
    // User changes live in the server's memory until they are saved. A server without an aclfile
    // answers with an error; setup then prints a hint and goes on, without changing its exit
    // status.
    const Reply saved = admin.call({"ACL", "SAVE"});
    if (!saved) return 1;
    if (db::redis::isError(saved.get()))
        std::printf("ACL: not saved on the server (%s); start every node with an aclfile\n",
                    replyString(saved.get()).c_str());
    else
        std::printf("ACL: saved to the server's aclfile\n");
    if (aclfile) {
        // Gives one line per user in the format of an ACL file, covering all users on the server
        // and not just the two made here.
        const Reply list = admin.call({"ACL", "LIST"});
        if (!list) return 1;
        std::ofstream out(*aclfile, std::ios::trunc);
        for (size_t i = 0; list->type == REDIS_REPLY_ARRAY && i < list->elements; ++i)
            out << replyString(list->element[i]) << "\n";
        // Closed before the test because buffered text may only reach the disk now, and a failure
        // in that last write shows in the stream's state.
        out.close();
        if (!out) {
            serverSays("the aclfile " + *aclfile + " could not be written");
            return 1;
        }
        std::printf("ACL: written to %s (passwords hashed)\n", aclfile->c_str());
    }
    // Once a board exists the old list is left alone, so a repeated setup does not move it a
    // second time.
    if (state.boardExists || !state.oldLeaders) {
        std::printf("leaderboard: nothing to move\n");
        return 0;
    }
    // Runs a function of the library, so it has to come after the load above. The 0 says that no
    // key names are passed.
    const Reply moved = admin.call({"FCALL", "twotaps_migrate", "0"});
    if (!moved) return 1;
    if (db::redis::isError(moved.get())) {
        serverSays("the leaderboard could not be moved: " + replyString(moved.get()));
        return 1;
    }
    std::printf("leaderboard: moved %lld entries from the one-document list (their devices cannot claim them)\n",
                static_cast<long long>(moved->integer));
    return 0;
}

}  // namespace

// The same prefix and secret give the same text each time, which the comparisons with the loaded
// library depend on.
std::string rulesLibrary(const std::string& prefix, const std::string& secret) {
    return filled(filled(kRulesLibraryTemplate, "{{PREFIX}}", prefix), "{{SECRET}}", secret);
}

// Status 2 stands for wrong words, 1 for a failed connection, a failed step or a check with
// something missing, and 0 for success.
int runServerCommand(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(serverHelpText().c_str(), stdout);
        return 0;
    }
    if (args.empty() || (args[0] != "setup" && args[0] != "check")) return serverUsage("say setup or check");
    std::optional<std::string> url, aclfile;
    // Starts behind the command word. An option and its value must be two words: `--db=URL` is
    // refused here as an unknown option.
    for (size_t i = 1; i < args.size(); ++i) {
        std::optional<std::string>* target = args[i] == "--db" ? &url : args[i] == "--aclfile" ? &aclfile : nullptr;
        if (!target) return serverUsage("unknown option (only --db and --aclfile)");
        if (*target) return serverUsage(args[i] + " is given twice");
        if (i + 1 >= args.size()) return serverUsage(args[i] + " needs a value");
        *target = args[++i];
    }
    if (!url) return serverUsage("--db is needed");
    const db::RedisAddressResult address = db::parseRedisAddress(*url);
    if (!address.address) return serverUsage("--db: " + address.error);
    // All key and channel patterns of the two users begin with the prefix, and the library's keys
    // lie under it.
    if (address.address->prefix.empty()) return serverUsage("--db needs a key prefix (redis://ADMIN@HOST:PORT/PREFIX)");
    if (!address.address->sentinels.empty())
        return serverUsage("--db: set up the primary itself (redis://ADMIN@HOST:PORT/PREFIX); the replicas follow it");
    const char* password = std::getenv("TWOTAPS_DB_PASSWORD");
    db::redis::SocketTransport transport(std::chrono::milliseconds(5000));
    std::string error;
    std::unique_ptr<Link> link = transport.open(*address.address, password ? password : "", error);
    if (!link) {
        serverSays("cannot reach " + address.address->text() + " (" + error + ")");
        return 1;
    }
    Admin admin(std::move(link), *address.address);
    // Read once, before any change, so setUpServer decides each step from the condition the server
    // was in when the command started.
    const std::optional<ServerState> state = admin.read();
    if (!state) return 1;
    return args[0] == "check" ? checkServer(admin, *state) : setUpServer(admin, *state, aclfile);
}

}  // namespace twotaps::app
