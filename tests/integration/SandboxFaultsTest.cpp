// Each injected fault, as the client's Request experiences it.
#include "Core/Http.h"
#include "SandboxFixture.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

using M = RequestMethod;
using sandbox::FaultKind;

class SandboxFaults : public SandboxTest {};

TEST_F(SandboxFaults, EachFaultReachesTheClientAsItsOwnFailure) {
    // A stalled body ends at the whole answer's limit, before the sandbox would close it.
    Request::setTimeoutsForTesting(5000, 700, 1200);
    enum class Seen { answer, noAnswer, unusable };
    struct Case {
        FaultKind kind;
        Seen seen;
        int code;  // for an answer
    } cases[] = {
        {FaultKind::headDelay, Seen::noAnswer, 9998},    {FaultKind::closeMidBody, Seen::noAnswer, 9998},
        {FaultKind::http500, Seen::answer, 0},           {FaultKind::malformedJson, Seen::unusable, 0},
        {FaultKind::emptyBody, Seen::unusable, 0},       {FaultKind::nonIntegerCode, Seen::unusable, 0},
        {FaultKind::stallMidBody, Seen::noAnswer, 9998},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sandbox::faultKindName(c.kind));
        control().injectFault({c.kind, "GET", "/latestVersion", 1, 2000});
        std::optional<Response> r;
        bool threw = false;
        try {
            r = call(M::get, "/latestVersion", {{"version", "0.9.7"}, {"platform", "linux"}});
        } catch (const ResponseError&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.seen == Seen::unusable);
        if (r) {
            EXPECT_EQ(r->statusCode(), c.code);
            if (c.seen == Seen::answer) {
                EXPECT_NE(r->getElement("app"), nullptr);
            }
        }
        // One call only: the next is answered normally.
        EXPECT_TRUE(call(M::get, "/latestVersion").success());
    }
    // Faults match method and path: a POST elsewhere is untouched.
    control().injectFault({FaultKind::emptyBody, "GET", "/users/*/conversations", 1, 0});
    EXPECT_FALSE(login().empty());
}

TEST_F(SandboxFaults, DroppedConnectionsDifferInWhetherTheCallWasCarriedOut) {
    const std::string sid = login();
    const std::string path = "/conversations/100/messages";
    struct Case {
        FaultKind kind;
        bool stored;
    } cases[] = {{FaultKind::dropConnection, true}, {FaultKind::dropUnread, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(sandbox::faultKindName(c.kind));
        const std::string text = std::string("posted under ") + sandbox::faultKindName(c.kind);
        control().injectFault({c.kind, "POST", "/conversations/*/messages", 1, 0});
        EXPECT_EQ(call(M::post, path, {{"text", text}}, sid).statusCode(), Response::noAnswer);
        Response shown = call(M::get, path, {{"limit", "5"}}, sid);
        ASSERT_TRUE(shown.success());
        int copies = 0;
        for (const auto& m : *shown.getElement("messages")) copies += m.value("text", "") == text;
        EXPECT_EQ(copies, c.stored ? 1 : 0);
    }
}

TEST_F(SandboxFaults, ControlPathNeedsItsToken) {
    // An empty token leaves the header out, so the first two posts cover a missing token and a
    // wrong one, both with a valid fault as body.
    auto post = [&](const std::string& token, const std::string& body) {
        std::vector<std::pair<std::string, std::string>> h;
        if (!token.empty()) h.emplace_back("X-Control-Token", token);
        return raw("POST", "/control/fault", h, "application/json", body);
    };
    const std::string fault = R"({"kind":"http500","path":"/latestVersion","count":1})";
    EXPECT_EQ(post("", fault).status, 403u);
    EXPECT_EQ(post("0000", fault).status, 403u);
    EXPECT_EQ(post(sb().controlToken(), "not json").status, 400u);
    EXPECT_EQ(post(sb().controlToken(), R"({"kind":"melt"})").status, 400u);
    Raw ok = post(sb().controlToken(), fault);
    EXPECT_EQ(ok.status, 200u) << ok.body;
    // The fault was filed for /latestVersion with no method, and it still hits a GET whose path
    // starts with /v3.
    Raw hit = raw("GET", "/v3/latestVersion?markupMode=none", clientHeaders());
    EXPECT_EQ(hit.status, 500u);
    EXPECT_EQ(nlohmann::json::parse(hit.body)["status"]["code"], 0);

    // Acting as a user over the control path.
    Raw acted = raw("POST", "/control/act", {{"X-Control-Token", sb().controlToken()}}, "application/json",
                    R"({"as":"anna","method":"GET","path":"/users"})");
    // The service's own answer is nested under "answer"; the user comes from "as", as no session
    // header is sent.
    auto answer = nlohmann::json::parse(acted.body)["answer"];
    EXPECT_EQ(answer["status"]["code"], 0);
    EXPECT_FALSE(answer["users"].empty());
}

}  // namespace
}  // namespace korvel::test
