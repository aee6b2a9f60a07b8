// The outbox's copy check against the sandbox: after a send whose answer was
// lost, the message the service stored under the names it rewrote is found,
// so it arrives once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/OutboxManager.h"
#include "EntityManagers/UserManager.h"
#include "Session/LocalCache.h"
#include "Store/AccountStore.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

using sandbox::FaultKind;

class OutboxCopyCheckTest : public ClientSandboxTest {
protected:
    void SetUp() override {
        ClientSandboxTest::SetUp();
        signIn();
        ASSERT_NE(accountStore(), nullptr);
        ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
        outbox().setBackoffForTesting(20, 200);
    }
    void TearDown() override {
        outbox().setBackoffForTesting(2000, 120000);
        LocalCache::removeAccount(LocalCache::openUsername());
        ClientSandboxTest::TearDown();
    }
    static OutboxManager& outbox() { return OutboxManager::instance(); }
    // The service's copies of the user's message with this text.
    std::vector<nlohmann::json> copiesOnService(sandbox::Id chatId, const std::string& text) {
        auto answer = control().act(userId("demo"), "GET", "/conversations/" + std::to_string(chatId) + "/messages",
                                    {{"limit", "100"}});
        std::vector<nlohmann::json> copies;
        for (const auto& m : answer["messages"])
            if (m.value("senderID", sandbox::Id(0)) == userId("demo") && m.value("text", "") == text)
                copies.push_back(m);
        return copies;
    }
};

TEST_F(OutboxCopyCheckTest, AMessageWhoseFilesTheServiceRenamedArrivesOnceAfterALostAnswer) {
    const std::string ae = "\xc3\xa4", euro = "\xe2\x82\xac", smile = "\xf0\x9f\x98\x80", rlo = "\xe2\x80\xae";
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> files;
    } cases[] = {
        {"a backslash", "the report", {"q3\\rep.txt"}},
        {"slashes", "the plan", {"../../home/anna/plan.pdf"}},
        {"both kinds, the last wins", "mixed folders", {"a\\b/c\\d.txt"}},
        {"a trailing slash", "only a folder", {"notes/"}},
        {"dot-dot", "dots", {"work/.."}},
        {"control characters", "controls", {"tab\there\nnew\rline\x01\x1f\x7f.txt"}},
        {"only control characters", "nothing left", {"\x01\x02\x1b"}},
        {"spaces and a right-to-left override kept", "kept as sent", {" invoice" + rlo + "fdp.exe "}},
        {"234 ASCII bytes", "long ascii", {times("x", 230) + ".txt"}},
        {"234 bytes of two-byte characters", "long umlauts", {times(ae, 117)}},
        {"a cut inside a three-byte character", "cut euro", {times(euro, 78) + ".pdf"}},
        {"a cut between four-byte characters", "cut emoji", {times(smile, 50) + ".png"}},
        {"control characters before the cut", "strip then cut", {"\x01\x02" + times("y", 205) + ".md"}},
        {"several files, one renamed", "two files", {"keep.txt", "from/elsewhere\\renamed.txt", "also kept.csv"}},
        {"a text with line breaks and tabs", "line one\r\nline two\tand\x01 a control " + rlo, {"dir\\t.txt"}},
    };
    const sandbox::Id chatId = sharedGroup("demo", "anna");
    ASSERT_NE(chatId, 0);
    std::size_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cut off after the service stored it, or answered with nothing: the copy check runs.
        const FaultKind kind = index++ % 2 ? FaultKind::emptyBody : FaultKind::dropConnection;
        control().injectFault({kind, "POST", "/conversations/*/messages", 1, 0});
        OutboxManager::Draft draft;
        draft.chatId = chatId;
        draft.text = c.text;
        for (const std::string& name : c.files) draft.files.push_back({name, "contents of " + name});
        ASSERT_TRUE(outbox().enqueue(draft));
        ASSERT_TRUE(iterateUntil([] { return outbox().count() == 0 && !outbox().sendingForTesting(); }, 30000));
        auto copies = copiesOnService(chatId, c.text);
        EXPECT_EQ(copies.size(), 1u);
        if (copies.empty()) continue;
        // What the check compares by is what the service kept.
        std::vector<std::string> kept, expected;
        for (const auto& file : copies.front().value("attachments", nlohmann::json::array()))
            kept.push_back(file.value("filename", ""));
        for (const std::string& name : c.files) expected.push_back(OutboxManager::keptFilename(name));
        EXPECT_EQ(kept, expected);
    }
}

}  // namespace
}  // namespace korvel::test
