// The outbox lives in the signed-in account's local store: queued messages come
// back in the order written after a restart, another account never sees them,
// signing out deletes them with the file; and what a failed send leaves to it.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "EntityManagers/OutboxManager.h"
#include "Session/LocalCache.h"
#include "Store/AccountStore.h"
#include "Store/LocalStore.h"
#include "Store/Outbox.h"

namespace korvel {
namespace {

class OutboxQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* user : {"anna", "ben"}) LocalCache::removeAccount(user);
    }
    static OutboxManager::Draft draft(std::int64_t chatId, std::string text, std::vector<OutboxFile> files = {}) {
        OutboxManager::Draft d;
        d.chatId = chatId;
        d.text = std::move(text);
        d.files = std::move(files);
        d.afterId = 500;
        d.afterTimestamp = 1700000000;
        return d;
    }
    static std::vector<std::string> texts(std::int64_t chatId) {
        std::vector<std::string> out;
        for (const MessagePtr& m : OutboxManager::instance().messages(chatId)) out.push_back(m->text);
        return out;
    }
    OutboxManager& outbox = OutboxManager::instance();
};

TEST_F(OutboxQueueTest, ComesBackInOrderForTheSameAccountOnlyAndGoesWithIt) {
    LocalCache::openAccount("anna");
    ASSERT_NE(accountStore(), nullptr);
    const std::string binary("\0\x01\xff png", 7);
    ASSERT_TRUE(outbox.enqueue(draft(7, "first")));
    ASSERT_TRUE(outbox.enqueue(draft(8, "elsewhere")));
    ASSERT_TRUE(outbox.enqueue(draft(7, "second", {{"plan.pdf", binary}, {"b.txt", "x"}}), OutboxState::uncertain));
    // Files the service would not take stay with the caller.
    EXPECT_FALSE(outbox.enqueue(draft(7, "huge", {{"big.bin", std::string(OutboxManager::maxFileBytes + 1, 'a')}})));
    EXPECT_EQ(outbox.count(), 3u);

    // As after a restart: read anew from the file.
    LocalCache::close();
    LocalCache::openAccount("anna");
    ASSERT_EQ(outbox.count(), 3u);
    EXPECT_EQ(texts(7), (std::vector<std::string>{"second", "first"}));  // newest first, as shown
    EXPECT_EQ(texts(8), (std::vector<std::string>{"elsewhere"}));
    const MessagePtr second = outbox.messages(7).front();
    EXPECT_TRUE(OutboxManager::isQueued(*second));
    const OutboxEntry* entry = outbox.entry(OutboxManager::entryIdOf(*second));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, OutboxState::uncertain);
    EXPECT_EQ(entry->afterId, 500);
    ASSERT_EQ(entry->files.size(), 2u);
    EXPECT_EQ(entry->files[0].name, "plan.pdf");
    EXPECT_EQ(entry->files[0].data, binary);
    ASSERT_EQ(second->attachments.size(), 2u);

    // The files are in the account's own file, in a directory of its own.
    struct stat dir {};
    ASSERT_EQ(g_stat(LocalStore::defaultDirectory().c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);

    LocalCache::removeAccount("anna");
    EXPECT_EQ(outbox.count(), 0u);
    LocalCache::openAccount("anna");
    EXPECT_EQ(outbox.count(), 0u);

    // Another account signing in on the profile sees none of it, and the
    // earlier account's file, queue included, goes.
    ASSERT_TRUE(outbox.enqueue(draft(7, "left behind")));
    LocalCache::openAccount("ben");
    EXPECT_EQ(outbox.count(), 0u);
    LocalCache::close();
    LocalCache::openAccount("anna");
    EXPECT_EQ(outbox.count(), 0u);
}

TEST_F(OutboxQueueTest, SentEntryMovesTheNextOfItsChatBehindItsCopy) {
    LocalCache::openAccount("anna");
    ASSERT_NE(accountStore(), nullptr);
    const std::string path = accountStore()->path();
    OutboxStore store(path);
    ASSERT_TRUE(store.isOpen());
    auto add = [&](std::int64_t chatId) {
        OutboxEntry e;
        e.chatId = chatId;
        e.text = "t";
        e.afterId = 10;
        return *store.add(e);
    };
    const std::int64_t a1 = add(1), b1 = add(2), a2 = add(1);
    ASSERT_TRUE(store.removeSent(a1, 1, 42, 1700000100));
    auto all = store.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, b1);
    EXPECT_EQ(all[0].afterId, 10);  // another chat
    EXPECT_EQ(all[1].id, a2);
    EXPECT_EQ(all[1].afterId, 42);
    EXPECT_EQ(all[1].afterTimestamp, 1700000100);
}

TEST(OutboxFailureTest, OnlyARequestThatSurelyDidNotLeaveWaitsUnchecked) {
    struct Case {
        int code;
        NetFailure failure;
        std::optional<OutboxState> state;
    } cases[] = {
        {Response::noAnswer, NetFailure::refused, OutboxState::waiting},
        {Response::noAnswer, NetFailure::offline, OutboxState::waiting},
        {Response::noAnswer, NetFailure::unknownHost, OutboxState::waiting},
        {Response::noAnswer, NetFailure::untrustedCertificate, OutboxState::waiting},
        // The body may have gone out: look before sending again.
        {Response::noAnswer, NetFailure::timedOut, OutboxState::uncertain},
        {Response::noAnswer, NetFailure::other, OutboxState::uncertain},
        {Response::noAnswer, NetFailure::tls, OutboxState::uncertain},
        {Response::noUsableAnswer, NetFailure::none, OutboxState::uncertain},
        // Refused by the service: not the outbox's.
        {1200, NetFailure::none, std::nullopt},
        {1201, NetFailure::none, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutboxManager::stateAfterFailure(Response(c.code), c.failure), c.state)
            << c.code << " " << static_cast<int>(c.failure);
}

}  // namespace
}  // namespace korvel
