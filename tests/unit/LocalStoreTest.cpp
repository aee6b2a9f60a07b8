// What the local store keeps and gives back: lists, message pages within their
// bounds, marks and drafts, one account apart from another.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Core/Clock.h"
#include "Store/LocalStore.h"
#include "support/Files.h"
#include "support/TestEnvironment.h"

namespace korvel {
namespace {

// The sort key goes into the stored row but not into its JSON. Rows read back can therefore be
// compared by id alone, and row(3, 0).json equals the text of a row 3 stored under another key.
StoredRow row(std::int64_t id, std::int64_t sortKey) {
    return {id, sortKey, R"({"id":)" + std::to_string(id) + "}"};
}

std::vector<std::string> texts(std::initializer_list<std::int64_t> ids) {
    std::vector<std::string> out;
    for (auto id : ids) out.push_back(row(id, 0).json);
    return out;
}

class LocalStoreTest : public testing::Test {
protected:
    // Host, user and directory are the same on each call, so a second open() in a test reaches the
    // file the first one wrote. Only the limits can differ.
    LocalStore open(StoreLimits limits = {}) { return LocalStore("service.example.com", "anna", limits, dir); }

    std::string dir = test::freshDirectory("store");
};

TEST_F(LocalStoreTest, ListsKeepEachKindInSortKeyOrder) {
    LocalStore store = open();
    ASSERT_TRUE(store.isOpen());
    ASSERT_TRUE(store.replaceList(StoreKind::chats, {row(1, 30), row(2, 10), row(3, 20), row(4, 20)}));
    ASSERT_TRUE(store.replaceList(StoreKind::events, {row(1, 5)}));
    // The keys are 10 for row 2, 20 for rows 3 and 4, and 30 for row 1. The two that share key 20
    // come back as 3, 4.
    EXPECT_EQ(store.rows(StoreKind::chats, 0, 10), texts({2, 3, 4, 1}));
    // The arguments are offset and limit: of 2, 3, 4, 1 this skips one and takes two. An offset
    // equal to the row count, as in the next check, gives an empty list rather than an error.
    EXPECT_EQ(store.rows(StoreKind::chats, 1, 2), texts({3, 4}));
    EXPECT_EQ(store.rows(StoreKind::chats, 4, 2), texts({}));
    EXPECT_EQ(store.count(StoreKind::chats), 4);
    EXPECT_EQ(store.count(StoreKind::users), 0);

    // A full answer drops what it no longer holds; other kinds stay.
    ASSERT_TRUE(store.replaceList(StoreKind::chats, {row(3, 1), row(5, 2)}));
    EXPECT_EQ(store.rows(StoreKind::chats, 0, 10), texts({3, 5}));
    EXPECT_EQ(store.rows(StoreKind::events, 0, 10), texts({1}));

    // An update changes rows in place and adds new ones.
    ASSERT_TRUE(store.upsertRows(StoreKind::chats, {{5, 0, R"({"id":5,"name":"new"})"}, row(6, 3)}));
    // The update gives row 5 key 0 in place of 2, so it moves ahead of row 3 with key 1; the new
    // row 6 with key 3 comes last.
    EXPECT_EQ(store.rows(StoreKind::chats, 0, 10),
              (std::vector<std::string>{R"({"id":5,"name":"new"})", row(3, 0).json, row(6, 0).json}));
    // Id 99 was never stored. Deleting an absent id still counts as success, and of rows 3, 5 and
    // 6 two remain.
    ASSERT_TRUE(store.deleteRows(StoreKind::chats, {3, 99}));
    EXPECT_EQ(store.count(StoreKind::chats), 2);
    EXPECT_EQ(store.count(StoreKind::events), 1);
}

TEST_F(LocalStoreTest, AnAnswersChangesDropTheRowsItsSpanNoLongerHolds) {
    LocalStore store = open();
    ASSERT_TRUE(store.replaceList(StoreKind::chats, {row(1, 10), row(2, 20), row(3, 30), row(4, 40), row(5, 50)}));
    ASSERT_TRUE(store.replaceList(StoreKind::events, {row(1, 20)}));
    // Keys 10 and 50 are the span's ends, excluded: they stay; 2 and 4 are
    // missing inside it and go; 3 is put anew; 6 is removed without a span.
    ASSERT_TRUE(store.applyChanges({{StoreKind::chats, {{3, 31, R"({"id":3,"name":"new"})"}}, {}, {{10, 50}}},
                                    {StoreKind::events, {row(7, 5)}, {1}, {}}}));
    // Row 3 moved from key 30 to 31, which is still between rows 1 and 5, so the order holds. It
    // lies inside the span too, and survives because the same answer delivers it.
    EXPECT_EQ(store.rows(StoreKind::chats, 0, 10),
              (std::vector<std::string>{row(1, 0).json, R"({"id":3,"name":"new"})", row(5, 0).json}));
    // With no span, rows go by id alone: event 1 is named for removal and event 7 is added by the
    // same call.
    EXPECT_EQ(store.rows(StoreKind::events, 0, 10), texts({7}));
}

TEST_F(LocalStoreTest, ContentSurvivesReopening) {
    {
        LocalStore store = open();
        store.replaceList(StoreKind::users, {row(7, 0)});
        store.putMessages(1, {row(70, 100)});
        store.setMark("emLastFetchedChats", "1700000000.5");
        store.setDraft(1, "half a sentence", std::nullopt);
        store.setAlertLevel(1, 2);
        store.setAlertLevel(2, 1);
        store.setAlertLevel(2, std::nullopt);  // back to the default
    }
    LocalStore store = open();
    EXPECT_EQ(store.rows(StoreKind::users, 0, 10), texts({7}));
    EXPECT_EQ(store.messages(1, 10), texts({70}));
    EXPECT_EQ(store.marks().at("emLastFetchedChats"), "1700000000.5");
    EXPECT_EQ(store.draft(1)->text, "half a sentence");
    EXPECT_EQ(store.alertLevels(), (std::map<std::int64_t, int>{{1, 2}}));
}

TEST_F(LocalStoreTest, MessagesKeepTheNewestOfTheMostRecentlyOpenedChats) {
    LocalStore store = open({.messagesPerChat = 5, .openedChats = 2});
    std::vector<StoredRow> page;
    // The page is handed over newest first, with keys 1008 down to 1001, while messages() gives
    // the oldest first.
    for (int i = 8; i >= 1; --i) page.push_back(row(i, 1000 + i));
    page.push_back(row(20, 1008));  // same time as 8: ties go by id
    ASSERT_TRUE(store.putMessages(10, page));
    // Nine rows went in and five may stay. Keys 1005 to 1008 belong to ids 5 to 8, and id 20
    // shares 1008 with id 8 and sorts after it, so ids 1 to 4 are dropped.
    EXPECT_EQ(store.messages(10, 100), texts({5, 6, 7, 8, 20}));
    // The limit counts from the newest end, but the two rows found are still returned oldest
    // first.
    EXPECT_EQ(store.messages(10, 2), texts({8, 20}));

    // An older page beyond the bound is not kept.
    ASSERT_TRUE(store.putMessages(10, {row(0, 1)}));
    // Row 0 has key 1, older than all five rows kept, so it is trimmed at once. The call still
    // reports success, so true doesn't mean that the rows were kept.
    EXPECT_EQ(store.messages(10, 100), texts({5, 6, 7, 8, 20}));
    ASSERT_TRUE(store.deleteMessages(10, {6}));
    // The deletion leaves four rows: those trimmed earlier are gone and don't move up into the
    // free place.
    EXPECT_EQ(store.messages(10, 100), texts({5, 7, 8, 20}));

    // Chats are opened in the order 10, 11, 10, 12 with room for two. The empty put for chat 10
    // makes it more recent than 11, so 12 pushes out 11; without that put, chat 10 would have
    // gone.
    ASSERT_TRUE(store.putMessages(11, {row(1, 1)}));
    ASSERT_TRUE(store.putMessages(10, {}));  // opened again, nothing new
    ASSERT_TRUE(store.putMessages(12, {row(1, 1)}));
    EXPECT_TRUE(store.messages(11, 100).empty()) << "least recently opened";
    EXPECT_EQ(store.messages(10, 100).size(), 4u);
    EXPECT_EQ(store.messages(12, 100), texts({1}));
}

TEST_F(LocalStoreTest, DraftsRoundTripWithTheirQuote) {
    // With the clock fixed, the draft's time of change can be compared exactly. The setting is
    // shared by the whole process, so the end of the test puts the real clock back.
    Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(1'800'000'000)));
    LocalStore store = open();
    // Escaped quotation marks and letters outside ASCII show that the quote comes back unchanged,
    // byte for byte.
    const std::string quote = R"({"id":42,"text":"Ünïcödé \"quoted\"","senderID":7})";
    ASSERT_TRUE(store.setDraft(5, "see above", quote));
    ASSERT_TRUE(store.setDraft(3, "no quote", std::nullopt));
    ASSERT_TRUE(store.setDraft(4, "", quote));  // a quote alone is kept
    auto draft = store.draft(5);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->chatId, 5);
    EXPECT_EQ(draft->text, "see above");
    EXPECT_EQ(draft->quotedMessage, quote);
    EXPECT_EQ(draft->updated, 1'800'000'000);
    EXPECT_EQ(store.draft(3)->quotedMessage, std::nullopt);
    ASSERT_EQ(store.drafts().size(), 3u);
    // The drafts were saved for chats 5, 3 and 4 at the same fixed time, yet chat 3 is first: the
    // list doesn't follow the order of saving.
    EXPECT_EQ(store.drafts()[0].chatId, 3);

    // Replaced as a whole: the quote goes when the new draft has none.
    ASSERT_TRUE(store.setDraft(5, "see above, again", std::nullopt));
    EXPECT_EQ(store.draft(5)->quotedMessage, std::nullopt);

    // The cache can go; drafts are the user's and stay.
    store.replaceList(StoreKind::chats, {row(5, 0)});
    ASSERT_TRUE(store.clearCache());
    EXPECT_EQ(store.count(StoreKind::chats), 0);
    EXPECT_EQ(store.drafts().size(), 3u);

    // Saving neither text nor quote removes the draft, just as clearDraft does. Chat 4 has empty
    // text too, but its quote keeps it, so one draft remains.
    ASSERT_TRUE(store.setDraft(5, "", std::nullopt));
    ASSERT_TRUE(store.clearDraft(3));
    EXPECT_FALSE(store.draft(5));
    EXPECT_FALSE(store.draft(3));
    EXPECT_EQ(store.drafts().size(), 1u);
    Clock::setNowForTesting(std::nullopt);
}

TEST_F(LocalStoreTest, MarksAreSetReplacedAndRemoved) {
    LocalStore store = open();
    ASSERT_TRUE(store.setMark("emLastFetchedChats", "1"));
    ASSERT_TRUE(store.setMark("emLastFetchedEvents", "2"));
    ASSERT_TRUE(store.setMark("emLastFetchedChats", "3"));
    // Setting a mark to no value removes its entry, so the map compared below has no key for it,
    // not even one with an empty text.
    ASSERT_TRUE(store.setMark("emLastFetchedEvents", std::nullopt));
    EXPECT_EQ(store.marks(), (std::map<std::string, std::string>{{"emLastFetchedChats", "3"}}));
}

TEST_F(LocalStoreTest, AccountsNeverSeeEachOthersRows) {
    LocalStore anna = open();
    LocalStore bert("service.example.com", "bert", {}, dir);
    LocalStore annaElsewhere("other.example.com", "anna", {}, dir);
    // This differs from the first store only in the case of the host, so both are open on one file
    // at the same time.
    LocalStore annaAgain("SERVICE.example.com", "anna", {}, dir);
    EXPECT_EQ(annaAgain.path(), anna.path()) << "host names are case-insensitive";
    for (const LocalStore* other : {&bert, &annaElsewhere}) EXPECT_NE(other->path(), anna.path());
    // The file name must not give away user or host. The search covers the whole path, so the
    // temporary directory must not contain these words either.
    EXPECT_EQ(anna.path().find("anna"), std::string::npos);
    EXPECT_EQ(anna.path().find("service"), std::string::npos);

    anna.replaceList(StoreKind::chats, {row(1, 0)});
    anna.putMessages(1, {row(10, 0)});
    anna.setMark("emLastFetchedChats", "1");
    anna.setDraft(1, "anna's", std::nullopt);
    for (const LocalStore* other : {&bert, &annaElsewhere}) {
        EXPECT_EQ(other->count(StoreKind::chats), 0);
        EXPECT_TRUE(other->messages(1, 10).empty());
        EXPECT_TRUE(other->marks().empty());
        EXPECT_TRUE(other->drafts().empty());
    }
}

TEST_F(LocalStoreTest, RemovingAnAccountFileLeavesTheOthers) {
    { LocalStore(open()).setDraft(1, "anna's", std::nullopt); }
    LocalStore bert("service.example.com", "bert", {}, dir);
    bert.setDraft(1, "bert's", std::nullopt);
    // The path is put together from accountFileName so that the test can place files beside an
    // account's database without opening it.
    const std::string annaPath = dir + "/" + LocalStore::accountFileName("service.example.com", "anna");
    for (const char* companion : {"-wal", "-shm"}) g_file_set_contents((annaPath + companion).c_str(), "x", 1, nullptr);

    // Copies set aside as damaged or newer hold the same drafts and messages.
    const char* asides[] = {".damaged-20260101T000000Z", ".damaged-20260101T000000Z-wal", ".newer-20260101T000000Z-2"};
    // The names differ in stamp, counter and companion ending, so removal can't rely on a fixed
    // list of suffixes.
    for (const char* aside : asides) g_file_set_contents((annaPath + aside).c_str(), "x", 1, nullptr);

    EXPECT_TRUE(LocalStore::removeAccountFile("service.example.com", "anna", dir));
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(g_file_test((annaPath + suffix).c_str(), G_FILE_TEST_EXISTS)) << suffix;
    for (const char* aside : asides) EXPECT_FALSE(g_file_test((annaPath + aside).c_str(), G_FILE_TEST_EXISTS)) << aside;
    // Removing an account that has no files is a success, so the call can be repeated.
    EXPECT_TRUE(LocalStore::removeAccountFile("service.example.com", "anna", dir)) << "nothing left to remove";
    // This store stayed open in the same directory during both removals and still reads its draft.
    EXPECT_EQ(bert.draft(1)->text, "bert's");
    EXPECT_TRUE(open().drafts().empty()) << "signing in again starts empty";
}

// The service takes a user name in any case and Unicode form: one file per account.
TEST_F(LocalStoreTest, AUserNameInAnotherCaseIsTheSameAccount) {
    { LocalStore("service.example.com", "Anna", {}, dir).setDraft(1, "typed as Anna", std::nullopt); }
    EXPECT_EQ(LocalStore("service.example.com", "ANNA", {}, dir).draft(1)->text, "typed as Anna");
    // Lower-casing alone wouldn't make these two equal: the fullwidth letter also has to be mapped
    // to its plain form before the name is hashed.
    EXPECT_EQ(LocalStore::accountFileName("service.example.com", "\uFF41nna"),  // fullwidth a
              LocalStore::accountFileName("service.example.com", "anna"));
    // Folding must not go so far that different names share a file.
    EXPECT_NE(LocalStore::accountFileName("service.example.com", "anna"),
              LocalStore::accountFileName("service.example.com", "anne"));
}

// A file named after the name as typed, before names were folded, is kept.
TEST_F(LocalStoreTest, AFileNamedBeforeFoldingIsTakenOver) {
    const std::string host = "service.example.com";
    const std::string folded = dir + "/" + LocalStore::accountFileName(host, "Anna");
    {
        // The store first creates the file under its present name, then closes at the end of the
        // scope, so the rename below moves a file that is no longer open.
        LocalStore anna(host, "anna", {}, dir);
        anna.setDraft(1, "kept", std::nullopt);
    }
    // The name the file had when "Anna" was hashed as typed.
    gchar* sum = nullptr;
    {
        GChecksum* c = g_checksum_new(G_CHECKSUM_SHA256);
        g_checksum_update(c, reinterpret_cast<const guchar*>(host.data()), host.size());
        g_checksum_update(c, reinterpret_cast<const guchar*>(""), 1);
        g_checksum_update(c, reinterpret_cast<const guchar*>("Anna"), 4);
        // The string returned belongs to the checksum object and is freed with it, hence the copy,
        // which is released once the path is built.
        sum = g_strdup(g_checksum_get_string(c));
        g_checksum_free(c);
    }
    const std::string earlier = dir + "/account-" + sum + ".db";
    g_free(sum);
    ASSERT_EQ(g_rename(folded.c_str(), earlier.c_str()), 0);
    // The name has to be typed as "Anna" here, since the earlier file's name was hashed from
    // exactly that spelling. The next check shows that the file was moved, not copied.
    EXPECT_EQ(LocalStore(host, "Anna", {}, dir).draft(1)->text, "kept");
    EXPECT_FALSE(g_file_test(earlier.c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
}  // namespace korvel
