// The sandbox's transport and access checks, seen through the client's Request
// and, where the client cannot misbehave, through raw exchanges.
#include "Net/ServiceConfig.h"
#include "SandboxFixture.h"

namespace korvel::test {
namespace {

using M = RequestMethod;

// Adds nothing to the fixture but a suite name; the running sandbox and the helpers call(), raw(),
// login() and control() come from SandboxTest.
class SandboxChecks : public SandboxTest {};

TEST_F(SandboxChecks, LoginGivesSessionAndOwnUserAndRefusesWrongCredentials) {
    // The name is written with a capital here and in lower case elsewhere; both must find the same
    // account.
    Response ok = call(M::post, "/login", {{"username", "Demo"}, {"password", "korvel-demo"}});
    ASSERT_TRUE(ok.success());
    const auto& l = *ok.getElement("login");
    EXPECT_EQ(l["sid"].get<std::string>().size(), 32u);
    EXPECT_EQ(l["user"]["id"], userId("demo"));
    EXPECT_EQ(l["user"]["displayName"], "Alex Berger");
    EXPECT_TRUE(ok.getRequestTimestamp().has_value());

    struct Case {
        const char* name;
        Params params;
    } cases[] = {
        {"wrong password", {{"username", "demo"}, {"password", "korvel-dem0"}}},
        {"unknown user", {{"username", "nobody"}, {"password", "korvel-demo"}}},
        {"account gone", {{"username", "jonas"}, {"password", "korvel-demo"}}},
        {"no password", {{"username", "demo"}}},
    };
    // Every case gives the same code, so the answer does not tell whether the name or the password
    // was wrong.
    for (const auto& c : cases) EXPECT_EQ(call(M::post, "/login", c.params).statusCode(), 1113) << c.name;
}

TEST_F(SandboxChecks, SessionIsRequiredChecksOwnerAndEndsWhenExpired) {
    std::string sid = login();
    std::string me = std::to_string(userId("demo"));
    std::string anna = std::to_string(userId("anna"));
    EXPECT_TRUE(call(M::get, "/users/" + me + "/conversations", {}, sid).success());
    // A missing session and an unknown one, below, give the same 1012, whereas a valid session
    // used on another user's lists gives 1201.
    EXPECT_EQ(call(M::get, "/users/" + me + "/conversations").statusCode(), 1012);
    EXPECT_EQ(call(M::get, "/users/" + me + "/conversations", {}, "0123456789abcdef0123456789abcdef").statusCode(),
              1012);
    // Never another user's lists.
    for (const char* list : {"/conversations", "/notifications", "/notifications/count", "/events"})
        EXPECT_EQ(call(M::get, "/users/" + anna + list, {}, sid).statusCode(), 1201) << list;
    // The calls without session answer without one.
    EXPECT_TRUE(call(M::get, "/latestVersion", {{"version", "0.9.7"}, {"platform", "linux"}}).success());
    // Logging out needs no session, so a client whose session has already ended still gets a
    // success.
    EXPECT_TRUE(call(M::get, "/logout").success());

    // Exactly one, because this test logged in once. The return value also shows that there was a
    // session to end before the next line expects a refusal.
    EXPECT_EQ(control().expireSessions(userId("demo")), 1u);
    EXPECT_EQ(call(M::get, "/users/" + me + "/conversations", {}, sid).statusCode(), 1012);
}

TEST_F(SandboxChecks, WrongApiKeyIsRefused) {
    std::string error;
    std::string dir = std::string(g_get_user_config_dir()) + "/korvel";
    // Host and certificate file are the sandbox's own, so the connection succeeds and the key is
    // the only thing wrong.
    std::string ini =
        "[service]\nhost=" + sb().host() + "\napiKey=0123456789abcdef0123456789abcdef\ncaFile=" + sb().caFile() + "\n";
    ASSERT_TRUE(g_file_set_contents((dir + "/service.ini").c_str(), ini.c_str(), -1, nullptr));
    ServiceConfig::reload();
    // The login data are right, so the 1101 can come only from the key.
    EXPECT_EQ(call(M::post, "/login", {{"username", "demo"}, {"password", "korvel-demo"}}).statusCode(), 1101);
}

TEST_F(SandboxChecks, TransportRulesGiveCleanErrors) {
    std::string sid = login();
    std::string me = std::to_string(userId("demo"));
    auto headers = clientHeaders(sid);
    // Works on a copy, so the full header set stays intact for the other cases.
    auto without = [&](const std::string& name) {
        auto h = headers;
        std::erase_if(h, [&](const auto& p) { return p.first == name; });
        return h;
    };
    auto otherCookie = without("Cookie");
    // The token differs from the one in the X-XSRF-TOKEN header, which is kept. The second cookie
    // makes the sandbox pick the token out of a list.
    otherCookie.emplace_back("Cookie", "XSRF-TOKEN=0.5; theme=dark");
    // raw() takes the path as it goes over the wire, so the version prefix and markupMode, which
    // Request would add, are spelled out.
    const std::string list = "/v3/users/" + me + "/conversations?limit=2&markupMode=none";
    // "fine" is the baseline: the four header cases repeat it with one header removed or changed,
    // so the refusal has a single cause. HTTP status and body code are both checked, because the
    // client reads only the code. An unknown path and a wrong method share 1202 and differ only in
    // 404 against 405.
    struct Case {
        const char* name;
        std::string method, path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string contentType, body;
        unsigned http;
        int code;
    } cases[] = {
        {"fine", "GET", list, headers, "", "", 200, 0},
        {"no API key", "GET", list, without("X-KV-API-KEY"), "", "", 401, 1101},
        {"no CSRF header", "GET", list, without("X-XSRF-TOKEN"), "", "", 403, 1102},
        {"no CSRF cookie", "GET", list, without("Cookie"), "", "", 403, 1102},
        {"CSRF cookie differs", "GET", list, otherCookie, "", "", 403, 1102},
        {"no markupMode", "GET", "/v3/users/" + me + "/conversations", headers, "", "", 400, 1103},
        {"markupMode html", "GET", "/v3/users/" + me + "/conversations?markupMode=html", headers, "", "", 400, 1103},
        {"JSON body", "POST", "/v3/notifications", headers, "application/json", "{\"markupMode\":\"none\"}", 415, 1104},
        {"broken escape", "POST", "/v3/notifications", headers, "application/x-www-form-urlencoded",
         "conversationID=%G1&markupMode=none&", 400, 1100},
        {"unknown path", "GET", "/v3/nothing?markupMode=none", headers, "", "", 404, 1202},
        {"wrong method", "PUT", "/v3/login", headers, "application/x-www-form-urlencoded", "markupMode=none&", 405,
         1202},
    };
    for (const auto& c : cases) {
        Raw r = raw(c.method, c.path, c.headers, c.contentType, c.body);
        EXPECT_EQ(r.status, c.http) << c.name;
        // The last argument turns parse exceptions off: a body that is not JSON gives a discarded
        // value, which fails the is_object() check and prints the body instead of throwing.
        auto j = nlohmann::json::parse(r.body, nullptr, false);
        ASSERT_TRUE(j.is_object()) << c.name << ": " << r.body;
        EXPECT_EQ(j["status"]["code"], c.code) << c.name;
        EXPECT_TRUE(j["requestTimestamp"].is_number_integer()) << c.name;
    }
}

TEST_F(SandboxChecks, OverlongBodyIsRefusedBeforeItIsRead) {
    auto options = defaultOptions();
    options.maxBodyBytes = 4096;
    // The limit applies only to a newly started sandbox, so the restart must come before the
    // request is sent.
    restart(options);
    // 5 + 8000 + 17 = 8022 bytes, nearly twice the limit of 4096.
    std::string body = "text=" + std::string(8000, 'a') + "&markupMode=none&";
    // The headers carry no session and the form has no user name, yet the answer is about the
    // size: the limit comes before any look at the content.
    Raw r = raw("POST", "/v3/login", clientHeaders(), "application/x-www-form-urlencoded", body);
    EXPECT_EQ(r.status, 413u);
    EXPECT_EQ(nlohmann::json::parse(r.body)["status"]["code"], 1105);
    // The sandbox goes on serving.
    EXPECT_FALSE(login().empty());
}

TEST_F(SandboxChecks, BadParametersAndForeignChatsGiveErrorCodes) {
    std::string sid = login();
    std::string me = std::to_string(userId("demo"));
    // A chat demo is not in.
    sandbox::Id foreign = 0;
    // Reads the sandbox's store directly, since the client's own calls never show a chat the user
    // is not in. Any such chat will do; 0 stands for none found.
    for (const auto& [id, c] : sb().service().store.chats())
        if (!c.isMember(userId("demo"))) foreign = id;
    ASSERT_NE(foreign, 0);
    std::string chat = std::to_string(sharedGroup("demo", "anna"));
    // The codes fall into three groups. 1100 is a value that cannot be used, such as a limit of 0
    // or a text of blanks only. 1200 is a well-formed id that leads to nothing. 1201 is something
    // that exists but is not this user's to read or change. A new case should fit one of these.
    struct Case {
        const char* name;
        M method;
        std::string path;
        Params params;
        int code;
    } cases[] = {
        {"limit not a number", M::get, "/users/" + me + "/conversations", {{"limit", "ten"}}, 1100},
        {"limit zero", M::get, "/users/" + me + "/conversations", {{"limit", "0"}}, 1100},
        {"unknown chat", M::get, "/conversations/999999/messages", {}, 1200},
        {"foreign chat messages", M::get, "/conversations/" + std::to_string(foreign) + "/messages", {}, 1201},
        {"post to foreign chat",
         M::post,
         "/conversations/" + std::to_string(foreign) + "/messages",
         {{"text", "hi"}},
         1201},
        {"empty message", M::post, "/conversations/" + chat + "/messages", {{"text", "  "}}, 1100},
        {"quote of nothing", M::post, "/conversations/" + chat + "/messages", {{"text", "x"}, {"quoteID", "5"}}, 1200},
        {"file without data",
         M::post,
         "/conversations/" + chat + "/messages",
         {{"text", "x"}, {"attachments[0][filename]", "a.txt"}},
         1100},
        {"file not base64",
         M::post,
         "/conversations/" + chat + "/messages",
         {{"attachments[0][filename]", "a.txt"}, {"attachments[0][data]", "@@@@"}},
         1100},
        {"user id not a number", M::post, "/conversations", {{"type", "1"}, {"userIDs[0]", "anna"}}, 1100},
        {"unknown user", M::post, "/conversations", {{"type", "2"}, {"userIDs[0]", "424242"}}, 1200},
        {"unknown chat type", M::post, "/conversations", {{"type", "7"}, {"userIDs[0]", "2"}}, 1100},
        {"mute for someone else",
         M::post,
         "/conversations/" + chat + "/userNotifications",
         {{"userID", std::to_string(userId("anna"))}, {"silent", "1"}},
         1201},
        {"group image not a picture", M::post, "/conversations/" + chat, {{"imageData", "aGVsbG8="}}, 1100},
        {"mark foreign chat read", M::post, "/notifications", {{"conversationID", std::to_string(foreign)}}, 1201},
    };
    // All cases share one session and run in order, which works because each of them is refused
    // and so should leave the data as they were.
    for (const auto& c : cases) {
        Response r = call(c.method, c.path, c.params, sid);
        EXPECT_EQ(r.statusCode(), c.code) << c.name;
        // The two members are the status and the request timestamp.
        EXPECT_EQ(r.jsonData()->size(), 2u) << c.name << ": an error answer carries no data";
    }
}

}  // namespace
}  // namespace korvel::test
