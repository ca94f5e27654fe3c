/*
 * Sends one push message from the terminal to running games by publishing it on a Redis channel.
 * Control passes through four stages in runPushCommand: read the words, check and encode the
 * message, choose the database, then publish and wait for the answer. The first three share one
 * PushArguments and return either nothing, to go on, or an exit status that ends the command.
 * Their order means that mistakes in the words or the message are reported before the settings
 * file is read or a connection is made.
 */
#include "app/desktop/push_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

#include "app/command_line.h"
#include "core/files.h"
#include "core/log.h"
#include "core/main_thread_queue.h"
#include "core/push_messaging.h"
#include "core/text.h"
#include "kit/app_settings.h"
#include "platform/redis/database_redis.h"
#include "platform/remote/push_client.h"

namespace twotaps::app {

namespace {

/// How long the command waits for the server to take the message.
constexpr auto kSendLimit = std::chrono::seconds(10);

// Prints the reason and returns the status for bad arguments, so that a stage can report and leave
// in one return statement; the int converts to the stage's optional status.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n(see twotaps push --help)\n", log::line("twotaps push: " + message).c_str());
    return 2;
}

/// A word of the command line as an error line may quote it: valid UTF-8, no control
/// characters, at most 40 characters.
std::string quotedWord(std::string_view word) {
    // The word is sanitized before it is cut, so the cut is made on valid text. The limit counts
    // UTF-16 units, not bytes. The loop below may go byte by byte because the bytes of a
    // multi-byte UTF-8 character are all 0x80 or higher and cannot match.
    std::string text = utf16Prefix(sanitizeUtf8(word), 40);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    // The length of the whole word decides on the dots: a word of 50 letters shows its first 40
    // followed by three dots, one of exactly 40 shows none.
    return "\"" + text + (utf16Length(word) > 40 ? "...\"" : "\"");
}

// Text counts as valid when sanitizing it changes nothing.
bool validUtf8(std::string_view text) { return sanitizeUtf8(text) == text; }

// The cast to unsigned matters where char is signed: a byte such as 0xC3 would be negative there,
// compare as less than 0x20, and make accented text look like control characters.
bool hasControl(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

std::string pushHelpText() {
    return R"(usage: twotaps push [--db URL] [--to TOKEN] [--from SENDER] [--] [KEY=VALUE ...]

Sends one push message to the games that listen on the same database.

  --db redis://[USER@]HOST:PORT[/PREFIX]
                  the database (default: "db" of the settings file in the default data
                  directory); the password comes from TWOTAPS_DB_PASSWORD. The in-process
                  database (memory) cannot reach another process.
  --to TOKEN      only the device with this registration token (32 digits 0-9 a-f, kept in
                  "push-token" in the game's data directory); default: every device
  --from SENDER   who the message says it is from (default: nobody)
  KEY=VALUE       a data pair; pairs keep their order, each key once
  --              what follows are data pairs, even when they begin with --

Exit code: 0 sent, 1 not sent (server unreachable or refused), 2 bad arguments.
)";
}

namespace {

/// What the command line of `twotaps push` gives.
struct PushArguments {
    // Unset means that the option was not given, which differs from an empty value: `--from=` sets
    // an empty string. The parser also uses this to notice an option given twice.
    std::optional<std::string> db, to, from;
    push::PushMessage message;
};

/// Reads `args` into `out`; an exit status when the command ends here (0 after --help, 2 for bad
/// arguments, with the reason printed).
std::optional<int> parsePushArguments(const std::vector<std::string>& args, PushArguments& out) {
    // Serves only to find repeated keys; the order of the pairs is kept by the message's own list.
    std::set<std::string> keys;
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Only the first "--" ends the options. A second one is read as a data pair and refused,
        // since it has no '='.
        if (!optionsDone && word == "--") {
            optionsDone = true;
            continue;
        }
        if (!optionsDone && word.starts_with("--")) {
            std::string name = word;
            std::optional<std::string> value;
            // Splits at the first '=', so later ones stay in the value: `--from=a=b` gives the
            // name --from and the value a=b.
            if (const size_t eq = word.find('='); eq != std::string::npos) {
                name = word.substr(0, eq);
                value = word.substr(eq + 1);
            }
            // Help ends the command as soon as it is reached, so words after it are not checked,
            // while a mistake before it has already been reported.
            if (name == "--help") {
                std::fputs(pushHelpText().c_str(), stdout);
                return 0;
            }
            std::optional<std::string>* target = name == "--db"     ? &out.db
                                                 : name == "--to"   ? &out.to
                                                 : name == "--from" ? &out.from
                                                                    : nullptr;
            if (!target) return fail("unknown option " + quotedWord(word));
            if (*target) return fail(name + " is given twice");
            if (!value) {
                // The following word is taken as the value whatever it looks like, even if it
                // begins with "--"; the increment keeps the loop from reading it again.
                if (i + 1 >= args.size()) return fail(name + " needs a value");
                value = args[++i];
            }
            *target = std::move(*value);
            continue;
        }
        // The first '=' separates here too: `a=b=c` has the key a and the value b=c, and `a=` is
        // accepted with an empty value.
        const size_t eq = word.find('=');
        if (eq == std::string::npos) return fail("the data pair " + quotedWord(word) + " is not KEY=VALUE");
        std::string key = word.substr(0, eq);
        if (key.empty()) return fail("the data pair " + quotedWord(word) + " has no key");
        // insert copies the key, which leaves the original whole for the error text and for the
        // move into the message below.
        if (!keys.insert(key).second) return fail("the key " + quotedWord(key) + " is given twice");
        out.message.data.emplace_back(std::move(key), word.substr(eq + 1));
    }
    return std::nullopt;
}

/// The message's text as sent; an exit status (2, the reason printed) when it cannot be sent.
std::optional<int> encodePushMessage(PushArguments& in, std::string& text) {
    // Checked before anything is sent because the token later selects the channel to publish on.
    if (in.to && !push::isToken(*in.to))
        return fail(std::string("--to needs a registration token: ") + std::to_string(push::kTokenLength) +
                    " digits 0-9 a-f, as kept in \"" + push::kTokenFile + "\" in the game's data directory");
    push::PushMessage& message = in.message;
    if (in.from) message.from = *in.from;
    // Encoding is checked for keys, values and sender before control characters are looked for.
    // That second check covers only the sender and the keys, so a value may hold a line break.
    for (const auto& [key, value] : message.data)
        if (!validUtf8(key) || !validUtf8(value))
            return fail("the data pair of the key " + quotedWord(key) + " is not valid UTF-8 text");
    if (!validUtf8(message.from)) return fail("--from is not valid UTF-8 text");
    if (hasControl(message.from)) return fail("--from cannot hold control characters");
    for (const auto& entry : message.data)
        if (hasControl(entry.first)) return fail("the key " + quotedWord(entry.first) + " holds control characters");
    // The limit applies to the encoded text, which is what gets published, so it can only be
    // tested after encoding.
    text = push::encodeMessage(message);
    if (text.size() > push::kMaxMessageBytes)
        return fail("the message is " + std::to_string(text.size()) + " bytes long; at most " +
                    std::to_string(push::kMaxMessageBytes) + " fit");
    return std::nullopt;
}

/// The database to send through: --db, or the game's settings file; an exit status (2) when it
/// is none that can carry a message to a running game.
std::optional<int> choosePushDatabase(std::optional<std::string>& db) {
    // Without --db the result is the settings file's "db", or the default that Settings starts
    // with when there is no file or the file does not set it. The empty list passed below says
    // that no setting came from the command line, so the file may replace the default.
    if (!db) {
        Settings settings;
        const std::filesystem::path settingsFile = files::defaultDataDirectory() / "settings.json";
        if (files::exists(settingsFile))
            if (Status read = applySettingsFile(settingsFile.string(), settings, {}); !read) return fail(read.error());
        db = settings.db;
    }
    // Tested after both sources have been merged, so it catches the in-process database whether it
    // came from --db, the file or the default.
    if (*db == "memory")
        return fail(
            "the database is the in-process one (memory): its message channels work inside one process, so a "
            "message sent from here cannot reach a running game. Run the game and this command with --db "
            "redis://HOST:PORT");
    // Parsed here only to refuse a bad address early; sendPushMessage parses the same string
    // again.
    const db::RedisAddressResult address = db::parseRedisAddress(*db);
    if (!address.address) return fail("--db: " + address.error);
    return std::nullopt;
}

/// Publishes `text` on the device's channel (or to every device) and waits for the server's
/// answer; the exit status.
int sendPushMessage(const std::string& db, const std::optional<std::string>& to, const std::string& text) {
    // choosePushDatabase has already accepted this string, so the address is present when the
    // timeout message below reads it.
    const db::RedisAddressResult address = db::parseRedisAddress(db);
    MainThreadQueue queue;
    const char* password = std::getenv("TWOTAPS_DB_PASSWORD");
    // The queue is declared before the database that is given it, so it is destroyed after the
    // database.
    db::RedisDatabase database(queue, db, password ? password : "");
    const Task<Unit> sent = database.publish(to ? push::channelFor(*to) : std::string(push::kBroadcastChannel), text);
    const auto deadline = std::chrono::steady_clock::now() + kSendLimit;
    // Nothing else runs the queue in this command, so the wait has to drain it itself. The short
    // sleep keeps the loop from using a whole processor core, and the steady clock keeps the limit
    // unaffected by changes to the system time.
    while (!sent.isDone() && std::chrono::steady_clock::now() < deadline) {
        queue.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The result is read after the loop rather than inferred from the clock, so a message taken
    // just at the deadline still counts as sent. No result means that the time ran out.
    const std::optional<TaskResult<Unit>> result = sent.result();
    if (!result) {
        std::fprintf(
            stderr, "%s\n",
            log::line("twotaps push: the database at " + address.address->text() + " did not take the message within " +
                      std::to_string(kSendLimit.count()) + " s; it was not sent")
                .c_str());
        return 1;
    }
    // A finished task may still have failed; its error text says why.
    if (!result->isCompleted()) {
        std::fprintf(stderr, "%s\n", log::line("twotaps push: the message was not sent: " + result->error).c_str());
        return 1;
    }
    std::printf("twotaps push: sent to %s\n", to ? "the device with that registration token" : "every device");
    return 0;
}

}  // namespace

// The dereference of in.db at the end relies on choosePushDatabase, which fills it when --db was
// not given.
int runPushCommand(const std::vector<std::string>& args) {
    PushArguments in;
    if (const std::optional<int> status = parsePushArguments(args, in)) return *status;
    std::string text;
    if (const std::optional<int> status = encodePushMessage(in, text)) return *status;
    if (const std::optional<int> status = choosePushDatabase(in.db)) return *status;
    return sendPushMessage(*in.db, in.to, text);
}

}  // namespace twotaps::app
