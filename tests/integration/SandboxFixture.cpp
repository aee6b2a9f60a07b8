/*
 * Gives each test a fresh sandbox and two ways to reach it: the client's own Request, or an HTTPS
 * exchange built by hand. SetUp goes through restart(), which starts the server, writes the
 * client's configuration and reloads it; call() and login() depend on those steps, while raw()
 * takes address and CA file from the sandbox itself. The helpers share sandbox_, which is null
 * after stop(), so a test must restart() before it uses them again.
 */
#include "SandboxFixture.h"

#include <glib.h>

#include "Core/Http.h"
#include "Net/ServiceConfig.h"
#include "Net/TlsTrust.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel::test {

sandbox::SandboxOptions SandboxTest::defaultOptions() {
    sandbox::SandboxOptions o;
    o.stateDir = tempRoot() + "/sandbox-state";
    o.holdSeconds = 2;
    return o;
}

void SandboxTest::SetUp() {
    restart(defaultOptions());
}

void SandboxTest::TearDown() {
    sandbox_.reset();
    // The timeouts outlive the fixture object, so a test that shortened them would otherwise pass
    // them on to the next one.
    Request::setTimeoutsForTesting(5000, 40000);
}

void SandboxTest::restart(sandbox::SandboxOptions options) {
    // Destroys the old sandbox before the new one is built; plain assignment would have both alive
    // for a moment, with the same stateDir if the options repeat it.
    sandbox_.reset();
    sandbox_ = std::make_unique<sandbox::Sandbox>(std::move(options));
    std::string error;
    // A failed ASSERT leaves this function alone: under SetUp gtest then skips the test body, but
    // a test that calls restart() itself runs on.
    ASSERT_TRUE(sandbox_->start(error)) << error;
    ASSERT_TRUE(sandbox_->writeClientConfig(std::string(g_get_user_config_dir()) + "/korvel", error)) << error;
    ASSERT_TRUE(ServiceConfig::reload().valid);
}

Response SandboxTest::call(RequestMethod method, const std::string& path, const Params& params,
                           std::optional<std::string> sid) {
    Request r(path, method, std::move(sid));
    for (const auto& [k, v] : params) r.setParam(k, v);
    return runTask(r.send());
}

std::string SandboxTest::login(const std::string& user, const std::string& password) {
    Response r = call(RequestMethod::post, "/login", {{"username", user}, {"password", password}});
    EXPECT_TRUE(r.success()) << r.statusCode();
    const nlohmann::json* l = r.getElement("login");
    // Indexing a const json object with a missing key is undefined, so "sid" is looked for first.
    if (!l || !l->contains("sid")) {
        ADD_FAILURE() << "no session in the login answer";
        return {};
    }
    return (*l)["sid"].get<std::string>();
}

sandbox::Id SandboxTest::sharedGroup(const std::string& a, const std::string& b) {
    sandbox::Id ua = userId(a), ub = userId(b);
    for (const sandbox::Chat* c : sandbox_->service().store.chatsOf(ua))
        if (c->group && c->isMember(ub)) return c->id;
    ADD_FAILURE() << "no group of " << a << " and " << b;
    return 0;
}

std::vector<std::pair<std::string, std::string>> SandboxTest::clientHeaders(const std::string& sid) {
    std::vector<std::pair<std::string, std::string>> h = {
        {"X-XSRF-TOKEN", "0.25"}, {"X-KV-API-KEY", sandbox_->apiKey()}, {"Cookie", "XSRF-TOKEN=0.25"}};
    if (!sid.empty()) h.emplace_back("X-KV-SESSION", sid);
    return h;
}

SandboxTest::Raw SandboxTest::raw(const std::string& method, const std::string& pathAndQuery,
                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                  const std::string& contentType, const std::string& body) {
    static SoupSession* session = soup_session_new();
    soup_session_set_tls_database(session, TlsTrust::database());
    std::string error;
    EXPECT_TRUE(TlsTrust::addPemFile(sandbox_->caFile(), error)) << error;
    SoupMessage* msg = soup_message_new(method.c_str(), (baseUrl() + pathAndQuery).c_str());
    EXPECT_NE(msg, nullptr);
    if (!msg) return {};
    for (const auto& [k, v] : headers)
        soup_message_headers_append(soup_message_get_request_headers(msg), k.c_str(), v.c_str());
    // A content type without a body still sets an empty body, so its header is sent.
    if (!contentType.empty() || !body.empty()) {
        GBytes* b = g_bytes_new(body.data(), body.size());
        soup_message_set_request_body_from_bytes(msg, contentType.empty() ? nullptr : contentType.c_str(), b);
        g_bytes_unref(b);
    }
    HttpResult r = runTask(httpExchange(session, msg, HttpTimeouts{5000, 20000}));
    // Any HTTP status passes, but no answer at all fails the test.
    EXPECT_TRUE(r.answered) << r.error;
    return {r.httpStatus, r.body};
}

}  // namespace korvel::test
