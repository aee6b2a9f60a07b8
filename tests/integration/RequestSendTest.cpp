#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "Core/Http.h"
#include "Core/NetFailure.h"
#include "Net/Request.h"
#include "Net/ServiceConfig.h"
#include "Net/TlsTrust.h"
#include "support/MainLoop.h"
#include "support/TestServer.h"

using namespace korvel;
using korvel::test::Reply;
using korvel::test::runTask;
using korvel::test::TestServer;

namespace {

const char* ok = R"({"status":{"code":0},"requestTimestamp":1700000000,"value":"x"})";

struct SendTest : testing::Test {
    TestServer server;
    void SetUp() override {
        server.configureClient();
        // The second limit, for the answer's head, is far above any delay used here, so a call
        // times out only in a test that lowers it.
        Request::setTimeoutsForTesting(5000, 40000);
    }
    void reply(Reply r) {
        // Captured by value because the handler runs after reply() has returned; every request
        // then gets the same answer.
        server.onRequest([r](const auto&) { return r; });
    }
};

TEST_F(SendTest, GetCarriesHeadersCookieAndQuery) {
    reply({200, ok});
    Request r("/users/5/conversations", RequestMethod::get, "sid-1");
    r.setParam("limit", "20");
    // The blank and the ampersand must be escaped, or the value would end at "a b" and "c" would
    // become a parameter of its own.
    r.setParam("search", "a b&c");
    Response resp = runTask(r.send());
    EXPECT_TRUE(resp.success());
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& got = server.requests()[0];
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.path, "/v3/users/5/conversations");
    // Parameters keep the order they were set in; markupMode=none is added by Request, not by the
    // test.
    EXPECT_EQ(got.query, "limit=20&search=a+b%26c&markupMode=none");
    const std::string& token = Request::getCSRFToken();
    EXPECT_EQ(got.header("X-XSRF-TOKEN"), token);
    // The same token goes out twice, as header and as cookie, since the service compares the two.
    EXPECT_EQ(got.header("Cookie"), "XSRF-TOKEN=" + token);
    EXPECT_EQ(got.header("X-KV-SESSION"), "sid-1");
    EXPECT_EQ(got.header("X-KV-API-KEY"), "0123456789abcdef0123456789abcdef");
    // The header counts seconds while g_get_real_time() counts microseconds, hence the division.
    long long stamp = std::stoll(got.header("X-KV-TIMESTAMP"));
    EXPECT_LE(std::llabs(stamp - g_get_real_time() / 1000000), 5);
    // Our headers go out in their fixed order.
    std::vector<std::string> order;
    for (const auto& [k, v] : got.headers)
        if (k.rfind("X-", 0) == 0) order.push_back(k);
    EXPECT_EQ(order, (std::vector<std::string>{"X-XSRF-TOKEN", "X-KV-SESSION", "X-KV-API-KEY", "X-KV-TIMESTAMP"}));
}

TEST_F(SendTest, PostSendsFormBodyWithoutSessionWhenNoneGiven) {
    reply({200, ok});
    Request r("/login", RequestMethod::post);
    r.setParam("text", "Grüße");
    r.setParam("attachments[0][filename]", "a.png");
    // A parameter without a value is left out altogether, so the body below has no "password=".
    r.setParam("password", std::nullopt);
    runTask(r.send());
    const auto& got = server.requests().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.query, "");
    // Unlike the query, the body ends each pair with "&", the last one too. Brackets stay as they
    // are; ü and ß become their two UTF-8 bytes each.
    EXPECT_EQ(got.body, "text=Gr%C3%BC%C3%9Fe&attachments[0][filename]=a.png&markupMode=none&");
    // 20 bytes of text, 30 of file name and 15 of markupMode, plus three "&", make 68.
    EXPECT_EQ(got.header("Content-Length"), "68");
    EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(got.header("X-KV-SESSION"), "");
    // header() gives an empty string for a missing header too, so only this loop proves that no
    // empty session header was sent.
    for (const auto& [k, v] : got.headers) EXPECT_NE(k, "X-KV-SESSION");
}

TEST_F(SendTest, HttpStatusIsIgnoredAndStatusComesFromBody) {
    reply({500, R"({"status":{"code":1012},"requestTimestamp":5})"});
    Response resp = runTask(Request("/x", RequestMethod::delete_, "s").send());
    EXPECT_EQ(resp.statusCode(), 1012);
    EXPECT_EQ(server.requests().at(0).method, "DELETE");
    EXPECT_EQ(server.requests().at(0).query, "markupMode=none");
}

TEST_F(SendTest, UnusableAnswersRaise) {
    for (const std::string& body : {std::string(""), std::string("<html>"), std::string(R"({"status":{"code":"0"}})"),
                                    std::string("{\"status\":{\"code\":0},\"t\":\"\xc3\x28\"}")}) {
        reply({200, body});
        EXPECT_THROW(runTask(Request("/x").send()), ResponseError) << body;
    }
}

TEST_F(SendTest, HeadTimeoutGives9998) {
    Request::setTimeoutsForTesting(5000, 300);
    reply({200, ok, 1500});
    Response resp = runTask(Request("/listen/notifications").send());
    EXPECT_EQ(resp.statusCode(), 9998);
    EXPECT_EQ(lastNetFailure(), NetFailure::timedOut);
    // The 9998 does not come from a body, so there is no JSON to look into and getElement() gives
    // null.
    EXPECT_EQ(resp.getElement("status"), nullptr);
}

TEST_F(SendTest, RefusedConnectionGives9998) {
    unsigned port;
    {
        TestServer gone;
        port = gone.port();
    }
    std::string dir = std::string(g_get_user_config_dir()) + "/korvel";
    std::string ini =
        "[service]\nhost=127.0.0.1:" + std::to_string(port) + "\napiKey=0123456789abcdef0123456789abcdef\n";
    g_file_set_contents((dir + "/service.ini").c_str(), ini.c_str(), -1, nullptr);
    ServiceConfig::reload();
    EXPECT_EQ(runTask(Request("/x").send()).statusCode(), 9998);
    EXPECT_EQ(lastNetFailure(), NetFailure::refused);
}

// A certificate the trust does not vouch for: out of reach, and nothing sent.
TEST_F(SendTest, UntrustedCertificateIsRefused) {
    TestServer stranger(/*trusted=*/false);
    stranger.configureClient();
    // Cleared first, so that the cause checked below can only come from this call.
    setLastNetFailure(NetFailure::none);
    EXPECT_EQ(runTask(Request("/x").send()).statusCode(), 9998);
    EXPECT_EQ(lastNetFailure(), NetFailure::untrustedCertificate);
    EXPECT_TRUE(stranger.requests().empty());
}

// The trust is read on a worker: requests made before it is complete wait for
// it, then go out verified (each test runs in a process of its own, so the
// trust is not read yet here).
TEST_F(SendTest, RequestsWaitForTheTrustReadOnAWorker) {
    reply({200, ok});
    TlsTrust::loadInBackground();
    Task<Response> first = Request("/first").send();
    Task<Response> second = Request("/second").send();
    EXPECT_TRUE(runTask(std::move(first)).success());
    EXPECT_TRUE(runTask(std::move(second)).success());
    EXPECT_EQ(server.requests().size(), 2u);
    // Read at once when someone needs it before the worker is done.
    EXPECT_NE(TlsTrust::database(), nullptr);
}

TEST_F(SendTest, UnusableConfigurationGives9999WithoutContact) {
    std::string path = ServiceConfig::filePath();
    struct Case {
        const char* ini;
    } cases[] = {
        {"[service]\nhost=127.0.0.1:1\n"},                                 // no key
        {"[service]\napiKey=0123456789abcdef0123456789abcdef\n"},          // no host
        {"[service]\nhost=h\napiKey=0123456789ABCDEF0123456789ABCDEF\n"},  // upper-case key
        {"[service\nhost="},                                               // malformed
    };
    for (const auto& c : cases) {
        g_file_set_contents(path.c_str(), c.ini, -1, nullptr);
        EXPECT_FALSE(ServiceConfig::reload().valid) << c.ini;
        EXPECT_EQ(runTask(Request("/x").send()).statusCode(), 9999) << c.ini;
    }
    g_unlink(path.c_str());
    EXPECT_FALSE(ServiceConfig::reload().valid);  // this build has no default service
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
