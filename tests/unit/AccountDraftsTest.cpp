// Drafts live in the signed-in account's local store: they come back with
// their quote when the account's store opens again, another account never sees
// them (its sign-in removes the earlier account's file), signing out deletes
// them with the file, a damaged file is set aside without stopping the drafts,
// and a write the full disk refused is made once there is room.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EntityManagers/MessageManager.h"
#include "Net/ServiceConfig.h"
#include "Session/LocalCache.h"
#include "Store/AccountStore.h"
#include "Store/LocalStore.h"
#include "support/Files.h"
#include "support/MainLoop.h"

namespace korvel {
namespace {

std::string accountPath(const std::string& user) {
    return LocalStore::defaultDirectory() + "/" + LocalStore::accountFileName(ServiceConfig::current().host, user);
}

MessagePtr message(std::int64_t id, std::int64_t sender, const std::string& text) {
    return std::make_shared<Message>(nlohmann::json{{"id", id}, {"senderID", sender}, {"text", text}});
}

class AccountDraftsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* user : {"anna", "ben", "cora"}) LocalCache::removeAccount(user);
    }
    MessageManager& drafts = MessageManager::instance();
};

TEST_F(AccountDraftsTest, ComeBackWithTheirQuoteForTheSameAccountOnly) {
    LocalCache::openAccount("anna");
    ASSERT_NE(accountStore(), nullptr);
    drafts.setMessageDraft(7, "see you at nine", message(70, 3, "Tour 14?"));
    drafts.setMessageDraft(8, "", message(80, 4, "only quoted"));
    drafts.setMessageDraft(9, "gone again");
    drafts.setMessageDraft(9, "");

    // As after a restart: the store is opened anew from its file.
    LocalCache::close();
    LocalCache::openAccount("anna");
    EXPECT_EQ(drafts.getMessageDraft(7), "see you at nine");
    MessagePtr quote = drafts.getMessageDraftQuote(7);
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(quote->id(), 70);
    EXPECT_EQ(quote->senderID, 3);
    EXPECT_EQ(quote->mainText(), "Tour 14?");
    EXPECT_EQ(drafts.getMessageDraft(8), "");
    ASSERT_NE(drafts.getMessageDraftQuote(8), nullptr);
    EXPECT_EQ(drafts.getMessageDraft(9), "");
    EXPECT_EQ(accountStore()->drafts().size(), 2u);

    // Another account (the first closed without signing out): nothing of the
    // first shows, and its file is gone, also for a later start of it.
    LocalCache::openAccount("ben");
    EXPECT_EQ(drafts.getMessageDraft(7), "");
    EXPECT_EQ(drafts.getMessageDraftQuote(7), nullptr);
    EXPECT_FALSE(g_file_test(accountPath("anna").c_str(), G_FILE_TEST_EXISTS));
    LocalCache::openAccount("anna");
    EXPECT_EQ(drafts.getMessageDraft(7), "");
}

TEST_F(AccountDraftsTest, SigningOutDeletesTheAccountsFile) {
    LocalCache::openAccount("anna");
    drafts.setMessageDraft(7, "private");
    ASSERT_TRUE(g_file_test(accountPath("anna").c_str(), G_FILE_TEST_EXISTS));
    LocalCache::removeAccount("anna");
    EXPECT_EQ(accountStore(), nullptr);
    EXPECT_EQ(drafts.getMessageDraft(7), "");
    EXPECT_FALSE(g_file_test(accountPath("anna").c_str(), G_FILE_TEST_EXISTS));
    LocalCache::openAccount("anna");
    EXPECT_EQ(drafts.getMessageDraft(7), "");
}

TEST_F(AccountDraftsTest, ADamagedFileIsSetAsideAndDraftsGoOn) {
    g_mkdir_with_parents(LocalStore::defaultDirectory().c_str(), 0700);
    ASSERT_TRUE(g_file_set_contents(accountPath("cora").c_str(), "not a database at all", -1, nullptr));
    LocalCache::openAccount("cora");
    ASSERT_NE(accountStore(), nullptr);
    drafts.setMessageDraft(5, "still kept");
    LocalCache::close();
    LocalCache::openAccount("cora");
    EXPECT_EQ(drafts.getMessageDraft(5), "still kept");
    bool setAside = false;
    if (GDir* dir = g_dir_open(LocalStore::defaultDirectory().c_str(), 0, nullptr)) {
        const std::string name = LocalStore::accountFileName(ServiceConfig::current().host, "cora");
        while (const char* entry = g_dir_read_name(dir))
            setAside = setAside || std::string(entry).rfind(name + ".damaged-", 0) == 0;
        g_dir_close(dir);
    }
    EXPECT_TRUE(setAside);
}

TEST_F(AccountDraftsTest, ADraftTypedOnAFullDiskIsWrittenWhenThereIsRoomAgain) {
    const std::string longText(20000, 'x');  // needs pages the full disk does not have
    for (bool atClose : {false, true}) {
        SCOPED_TRACE(atClose ? "room again at close" : "room again at the next change");
        LocalCache::openAccount("anna");
        ASSERT_NE(accountStore(), nullptr);
        accountStore()->limitPagesForTesting(1);
        drafts.setMessageDraft(5, longText);
        EXPECT_FALSE(accountStore()->draft(5)) << "the disk is full";
        accountStore()->limitPagesForTesting(1 << 20);
        if (!atClose) {
            drafts.setMessageDraft(6, "next");
            ASSERT_TRUE(accountStore()->draft(5));
            EXPECT_EQ(accountStore()->draft(5)->text, longText);
        }
        LocalCache::close();
        LocalCache::openAccount("anna");
        EXPECT_EQ(drafts.getMessageDraft(5), longText);
        LocalCache::removeAccount("anna");
    }
}

TEST_F(AccountDraftsTest, DraftsInMemoryGoToTheFreshFileWhenTheCheckSetsADamagedOneAside) {
    {
        LocalStore store(ServiceConfig::current().host, "cora");
        std::vector<StoredRow> rows;
        for (int i = 1; i <= 400; ++i) rows.push_back({i, i, std::string(200, 'a' + i % 26)});
        ASSERT_TRUE(store.replaceList(StoreKind::chats, rows));
    }
    // A page scribbled over: the file opens, the check after the start finds it.
    std::string bytes = test::fileContents(accountPath("cora"));
    ASSERT_GT(bytes.size(), 3u * 4096);
    std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\x5a');
    ASSERT_TRUE(g_file_set_contents(accountPath("cora").c_str(), bytes.data(), gssize(bytes.size()), nullptr));

    LocalCache::openAccount("cora");
    ASSERT_NE(accountStore(), nullptr);
    drafts.setMessageDraft(2, "typed before the check");
    ASSERT_TRUE(test::iterateUntil([] {
        const auto draft = accountStore() ? accountStore()->draft(2) : std::nullopt;
        return draft && draft->text == "typed before the check" && accountStore()->count(StoreKind::chats) == 0;
    }));
    EXPECT_EQ(drafts.getMessageDraft(2), "typed before the check");
}

}  // namespace
}  // namespace korvel
