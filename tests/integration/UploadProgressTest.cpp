// Files sent from korvel against the sandbox: the upload's progress as it
// goes, and a cancel that leaves nothing on the service and the message
// waiting for the user.
#include <gtest/gtest.h>
#include <sigc++/connection.h>

#include <algorithm>
#include <vector>

#include "EntityManagers/EntityManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Session/LocalCache.h"
#include "integration/ClientFixture.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

class UploadProgressTest : public ClientSandboxTest {
protected:
    void SetUp() override {
        ClientSandboxTest::SetUp();
        signIn();
        ASSERT_TRUE(runTask(EntityManager::instance().fetchAll(false)));
        outbox().setBackoffForTesting(20, 200);
        chat = sharedGroup("demo", "anna");
    }
    void TearDown() override {
        outbox().setBackoffForTesting(2000, 120000);
        LocalCache::removeAccount(LocalCache::openUsername());
        ClientSandboxTest::TearDown();
    }
    static OutboxManager& outbox() { return OutboxManager::instance(); }
    std::int64_t send(const std::string& text, std::size_t bytes) {
        OutboxManager::Draft draft;
        draft.chatId = chat;
        draft.text = text;
        draft.files.push_back({"Messdaten.csv", std::string(bytes, 'x')});
        auto queued = outbox().enqueue(draft);
        EXPECT_TRUE(queued);
        return queued.entryId;
    }
    std::size_t copiesOnService(const std::string& text) {
        auto answer = control().act(userId("demo"), "GET", "/conversations/" + std::to_string(chat) + "/messages",
                                    {{"limit", "50"}});
        return std::size_t(std::count_if(answer["messages"].begin(), answer["messages"].end(),
                                         [&](const nlohmann::json& m) { return m.value("text", "") == text; }));
    }
    sandbox::Id chat = 0;
};

TEST_F(UploadProgressTest, ProgressGrowsToTheWholeBody) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    std::int64_t entryId = 0;
    sigc::connection watch = outbox().uploadProgressed().connect([&](std::int64_t id) {
        if (auto progress = outbox().uploadProgress(id); progress && id == entryId) seen.push_back(*progress);
    });
    entryId = send("the measurements", 6'000'000);
    ASSERT_TRUE(iterateUntil([] { return outbox().count() == 0 && !outbox().sendingForTesting(); }, 30000));
    watch.disconnect();
    EXPECT_EQ(copiesOnService("the measurements"), 1u);
    ASSERT_GE(seen.size(), 2u);
    // The body: the file in base64 and the form around it.
    EXPECT_GT(seen.front().second, 8'000'000u);
    EXPECT_LT(seen.front().first, seen.front().second);
    EXPECT_EQ(seen.back().first, seen.back().second);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(UploadProgressTest, CancelLeavesNothingOnTheServiceAndTheMessageWaiting) {
    std::int64_t entryId = 0;
    bool cancelled = false;
    sigc::connection watch = outbox().uploadProgressed().connect([&](std::int64_t id) {
        if (id == entryId && !cancelled) cancelled = outbox().cancelSend(id);
    });
    entryId = send("never whole", 6'000'000);
    ASSERT_TRUE(iterateUntil([&] { return cancelled && !outbox().isBusy(entryId); }, 30000));
    watch.disconnect();
    ASSERT_NE(outbox().entry(entryId), nullptr);
    EXPECT_EQ(outbox().entry(entryId)->state, OutboxState::refused);
    EXPECT_EQ(outbox().entry(entryId)->reason, kSendCancelled);
    EXPECT_EQ(copiesOnService("never whole"), 0u);
    EXPECT_FALSE(outbox().cancelSend(entryId));

    // Sent again on request, it arrives once.
    outbox().sendNow(entryId);
    ASSERT_TRUE(iterateUntil([] { return outbox().count() == 0 && !outbox().sendingForTesting(); }, 30000));
    EXPECT_EQ(copiesOnService("never whole"), 1u);
}

}  // namespace
}  // namespace korvel::test
