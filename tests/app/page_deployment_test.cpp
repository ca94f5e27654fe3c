/*
 * Follows a WebSocket gateway's address from parsing to the settings that use it. The address may
 * come from a page's "db" option, which is limited to this machine, or from a deployment file,
 * which may name another host. usePageDeployment combines the two into Settings and passes the
 * password on through the environment variable TWOTAPS_DB_PASSWORD, which the last test clears
 * before and after use. Refusals are also checked for not repeating a credential.
 */
#include "app/page_deployment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/page_options.h"
#include "platform/redis/redis_address.h"

namespace twotaps::app {
namespace {

TEST(GatewayAddress, AcceptsWebSocketAddressesAndRefusesCredentialsOtherSchemesAndOddTextUnrepeated) {
    // The host and port of a refused row are fillers; they are compared only when an address comes
    // back.
    struct Case {
        const char* url;
        bool accepted;
        const char* host;
        int port;
    };
    // Without a port, wss gives 443 and ws gives 80. An IPv6 host loses its brackets. Ports 0 and
    // 70000 lie outside the valid range, and a fragment is refused just as a user name is.
    const Case cases[] = {
        {"ws://127.0.0.1:8765/?token=twotaps", true, "127.0.0.1", 8765},
        {"wss://db.example/redis?token=twotaps", true, "db.example", 443},
        {"ws://gateway.example", true, "gateway.example", 80},
        {"ws://[::1]:9000/", true, "::1", 9000},
        {"ws://user:secret-pw@db.example/", false, "", 0},
        {"wss://secret-pw@db.example/", false, "", 0},
        {"http://db.example/", false, "", 0},
        {"redis://db.example:6379/game", false, "", 0},
        {"ws://db.example/a b", false, "", 0},
        {"ws://db.example/#secret-pw", false, "", 0},
        {"ws://db.example:0/", false, "", 0},
        {"ws://db.example:70000/", false, "", 0},
        {"ws:///path", false, "", 0},
    };
    for (const Case& c : cases) {
        const db::RedisAddressResult result = db::parseGatewayAddress(c.url, "game", "game");
        EXPECT_EQ(result.address.has_value(), c.accepted) << c.url << ": " << result.error;
        if (result.address) {
            // The URL is kept whole, path and token included, beside the parsed host and port.
            EXPECT_EQ(result.address->gateway, c.url);
            EXPECT_EQ(result.address->host, c.host);
            EXPECT_EQ(result.address->port, c.port);
            // The prefix and the name are joined with a colon.
            EXPECT_EQ(result.address->keyFor("Leaders"), "game:Leaders");
        } else {
            EXPECT_EQ(result.error.find("secret-pw"), std::string::npos) << result.error;
            EXPECT_FALSE(result.error.empty());
        }
    }
    // A space in the user name, a colon in the prefix and an address of 1116 characters are
    // refused too.
    EXPECT_FALSE(db::parseGatewayAddress("ws://db.example/", "bad user", "game").address);
    EXPECT_FALSE(db::parseGatewayAddress("ws://db.example/", "game", "bad:prefix").address);
    EXPECT_FALSE(db::parseGatewayAddress("ws://db.example/" + std::string(1100, 'a'), "", "").address);
}

TEST(PageOptions, DbNamesAGatewayOnThisMachineOnlyAndNeverShowsCredentials) {
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:8765/?token=twotaps", true},
        {"ws://localhost:8765/", true},
        {"wss://[::1]:8765/", true},
        {"wss://db.example/", false},
        {"ws://10.0.0.5:8765/", false},
        {"ws://game:hunter2@127.0.0.1:8765/", false},
        {"redis://127.0.0.1:6379/game", false},
        {"memory", false},
    };
    for (const Case& c : cases) {
        const PageOptions o = parsePageOptions({{"db", c.value}});
        EXPECT_EQ(o.db.has_value(), c.accepted) << c.value;
        // A refusal produces exactly one message, and an accepted value produces none.
        EXPECT_EQ(o.messages.size(), c.accepted ? 0u : 1u) << c.value;
        for (const std::string& message : o.messages) EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    }
}

TEST(PageDeployment, AFileNamesTheServerAndABadOneLeavesThePageOnThisDevice) {
    struct Case {
        const char* text;
        bool usable;
    };
    // The first row is used again below as the working deployment file, so it must stay first. A
    // gateway alone is enough; a user and password without one are not.
    const Case cases[] = {
        {R"({"gateway": "wss://db.example/redis?token=twotaps", "user": "game", "password": "pw1", "prefix": "game"})",
         true},
        {R"({"gateway": "ws://127.0.0.1:9/"})", true},
        {R"({"user": "game", "password": "pw1"})", false},
        {R"({"gateway": "ws://game:pw1@db.example/"})", false},
        {R"({"gateway": "wss://db.example/", "password": 5})", false},
        {R"(["wss://db.example/"])", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        const PageDeploymentResult result = parsePageDeployment(c.text);
        EXPECT_EQ(result.deployment.has_value(), c.usable) << c.text << ": " << result.error;
        EXPECT_EQ(result.error.find("pw1"), std::string::npos) << result.error;
    }
    EXPECT_FALSE(parsePageDeployment(std::string(20000, ' ')).deployment);
    // The site's own file names no server, and is no error.
    EXPECT_FALSE(parsePageDeployment("{}").deployment);
    // An empty error beside a missing deployment is how "nothing configured" differs from a broken
    // file.
    EXPECT_EQ(parsePageDeployment("{}").error, "");

    ::unsetenv("TWOTAPS_DB_PASSWORD");
    // With neither a file nor an override, the default "memory" stays and the returned message is
    // empty.
    Settings none;
    EXPECT_EQ(usePageDeployment(none, std::nullopt, std::nullopt), "");
    EXPECT_EQ(none.db, "memory");

    Settings bad;
    // The returned text tells what went wrong and names config.json; the settings keep their
    // default.
    EXPECT_NE(usePageDeployment(bad, parsePageDeployment("not json"), std::nullopt).find("config.json"),
              std::string::npos);
    EXPECT_EQ(bad.db, "memory");

    Settings online;
    const PageDeploymentResult file = parsePageDeployment(cases[0].text);
    EXPECT_EQ(usePageDeployment(online, file, std::nullopt), "");
    EXPECT_EQ(online.db, "wss://db.example/redis?token=twotaps");
    EXPECT_EQ(online.dbUser, "game");
    EXPECT_EQ(online.dbPrefix, "game");
    // The password arrives in the environment, while the user and prefix go into Settings.
    ASSERT_NE(std::getenv("TWOTAPS_DB_PASSWORD"), nullptr);
    EXPECT_STREQ(std::getenv("TWOTAPS_DB_PASSWORD"), "pw1");

    Settings overridden;
    // The third argument replaces only the address: the user still comes from the file.
    usePageDeployment(overridden, file, std::string("ws://127.0.0.1:8765/"));
    EXPECT_EQ(overridden.db, "ws://127.0.0.1:8765/");
    EXPECT_EQ(overridden.dbUser, "game");
    ::unsetenv("TWOTAPS_DB_PASSWORD");
}

}  // namespace
}  // namespace twotaps::app
