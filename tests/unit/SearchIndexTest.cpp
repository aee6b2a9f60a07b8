// Message search over the account's store: what a typed query finds (folding,
// prefixes, compounds, anything typed raw), that the index follows edits and
// deletions, and the disk budget.
#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Store/HistoryStore.h"
#include "Store/LocalStore.h"
#include "Store/SearchFunctions.h"
#include "Store/SearchIndex.h"
#include "Store/SearchText.h"
#include "Store/StoreSchema.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace korvel {
namespace {

StoredRow message(std::int64_t id, std::int64_t sent, std::int64_t sender, const std::string& text,
                  const std::vector<std::string>& files = {}) {
    nlohmann::json json{{"id", id}, {"text", text}, {"senderID", sender}, {"sentTimestamp", sent}};
    for (const auto& file : files) json["attachments"].push_back({{"filename", file}});
    return {id, sent, json.dump()};
}

std::vector<std::int64_t> ids(const std::vector<SearchHit>& hits) {
    std::vector<std::int64_t> out;
    for (const auto& hit : hits) out.push_back(hit.messageId);
    return out;
}

class SearchIndexTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.isOpen());
        // The own user is stored as a user, the others only as members of their chats.
        ASSERT_TRUE(store.replaceList(StoreKind::users, {{7, 0, R"({"id":7,"displayName":"Jürgen Müller"})"}}));
        const std::string anna = R"({"user":{"id":8,"displayName":"Anna Groß"}})";
        ASSERT_TRUE(store.replaceList(StoreKind::chats,
                                      {{1, 0, R"({"id":1,"name":"Sommerfest 2026","members":[)" + anna + "]}"},
                                       {2, 1, R"({"id":2,"name":"Projekt Alpha","members":["odd",)" + anna + "]}"}}));
        ASSERT_TRUE(store.putMessages(
            1,
            {message(1, 100, 7, "Die Übergabe ist am Montag"), message(2, 200, 8, "Treffen in der Straße vor dem Büro"),
             message(6, 600, 7, "", {"Tourenplan_März.pdf"}), message(7, 700, 7, "MÜLLER hat's")}));
        ASSERT_TRUE(store.putMessages(
            2, {message(3, 300, 7, "Projektbesprechung morgen um 10"), message(4, 400, 8, "Besprechung verschoben 🎉"),
                message(5, 500, 8, R"(Siehe https://example.com/path?q=1 und "Zitat" (Klammer) a*b -x)")}));
    }

    std::string dir = test::freshDirectory("search");
    LocalStore store{"service.example.com", "anna", {}, dir};
};

TEST(SearchFolding, CaseAndMarksGoBytesThatAreNoUtf8AreSkipped) {
    struct Case {
        const char* text;
        const char* folded;
    };
    const Case cases[] = {
        {"MÜLLER Straße", "muller strasse"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 abc", "abcdefghijklmnopqrstuvwxyz 0123456789 abc"},
        {"Ünïcödé", "unicode"},
        {"U\xcc\x88"
         "bergabe",
         "ubergabe"},  // ü written as u and a combining mark
        {"ΣΟΦΊΑ Ёлка", "σοφια елка"},
        {"\xef\xac\x81nden 🎉 €", "finden 🎉 €"},  // the ligature fi
        {"a\xc3", "a"},                          // cut off at the end
        {"a\xc0\x80"
         "b",
         "ab"},              // an overlong form
        {"a\xc3(b", "a(b"},  // a lead byte without its follower
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(search::fold(c.text), c.folded) << c.text;
    // Where each folded byte came from, to mark words in the text as sent.
    std::vector<std::size_t> origin;
    EXPECT_EQ(search::fold("Äße", origin), "asse");
    EXPECT_EQ(origin, (std::vector<std::size_t>{0, 2, 2, 4, 5}));
}

TEST_F(SearchIndexTest, TypedQueriesFindWhatTheyShould) {
    SearchIndex index(store.path());
    ASSERT_TRUE(index.isOpen());
    struct Case {
        const char* typed;
        std::vector<std::int64_t> words;     // the word pass, newest first
        std::vector<std::int64_t> compound;  // the compound pass that follows
    };
    const Case cases[] = {
        {"muller", {7, 6, 3, 1}, {}},  // the text, and Jürgen Müller's messages by their sender
        {"ubergabe", {1}, {}},
        {"ÜBERGABE", {1}, {}},
        {"strasse", {2}, {}},
        {"Straße", {2}, {}},
        {"STRAS", {2}, {}},
        {"gross", {5, 4, 2}, {}},
        {"besprechung", {4}, {3}},
        {"bespr", {4}, {3}},
        {"be", {4}, {}},  // short words match word starts only
        {"mo", {3, 1}, {}},
        {"tourenplan", {6}, {}},  // a file name
        {"marz", {6}, {}},
        {"from:anna besprechung", {4}, {}},
        {"FROM:jürgen", {7, 6, 3, 1}, {}},
        {"in:sommer treffen", {2}, {}},
        {"in:nirgends treffen", {}, {}},
        {"🎉", {}, {4}},
        {"verschoben 🎉", {4}, {}},
        {"\"zitat\"", {5}, {}},
        {"(klammer)", {5}, {}},
        {"a*b", {5}, {}},
        {"-x", {5}, {}},
        {"https://example.com/path", {5}, {}},
        {"hat's", {7}, {}},
        {"montag übergabe", {1}, {}},
        // FTS and SQL syntax typed raw is text, never an error.
        {"\"", {}, {5}},  // a symbol alone is looked for as typed
        {"*", {}, {5}},
        {"OR", {}, {}},
        {"NEAR(a b)", {}, {}},
        {"body:montag", {}, {}},
        {"^montag", {1}, {}},
        {"'); DROP TABLE messages; --", {}, {}},
        {"\"\" * : ( ) { } + - ^ NOT AND", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        search::Query query = search::parse(c.typed);
        SearchScope scope = index.narrow(query, {});
        EXPECT_EQ(ids(index.wordHits(query, scope)), c.words) << c.typed;
        auto compound = index.compoundHits(query, scope);
        EXPECT_EQ(ids(compound), c.compound) << c.typed;
        for (const auto& hit : compound) EXPECT_TRUE(hit.insideWords);
    }
    // Nothing typed harmed the store.
    EXPECT_EQ(store.messages(1, 10).size(), 4u);
}

TEST_F(SearchIndexTest, HitsCarryChatSenderAndMarkedSnippet) {
    SearchIndex index(store.path());
    auto hits = index.wordHits(search::parse("strasse"), {});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].chatId, 1);
    EXPECT_EQ(hits[0].senderId, 8);
    EXPECT_EQ(hits[0].sender, "Anna Groß");
    EXPECT_EQ(hits[0].sent, 200);
    EXPECT_EQ(hits[0].snippet, "Treffen in der \x01Straße\x02 vor dem Büro");
    auto compound = index.compoundHits(search::parse("besprechung"), {});
    ASSERT_EQ(compound.size(), 1u);
    EXPECT_EQ(compound[0].snippet,
              "Projekt\x01"
              "besprechung\x02 morgen um 10");
    // A chat's own search stays in it.
    EXPECT_EQ(ids(index.wordHits(search::parse("muller"), {{1}})), (std::vector<std::int64_t>{7, 6, 1}));
    // Long texts are cut around the first word found.
    std::string longText = std::string(300, 'x') + " Ankunft " + std::string(300, 'y');
    std::string cut = search::snippet(longText, {"ankunft"});
    EXPECT_EQ(cut.rfind("…", 0), 0u);
    EXPECT_NE(cut.find("\x01"
                       "Ankunft\x02"),
              std::string::npos);
    EXPECT_LT(cut.size(), 200u);
}

TEST_F(SearchIndexTest, EditsAndDeletionsLeaveTheIndexAtOnce) {
    SearchIndex index(store.path());
    ASSERT_TRUE(store.putMessages(1, {message(2, 200, 8, "Treffen am Bahnhof")}));
    EXPECT_TRUE(index.wordHits(search::parse("strasse"), {}).empty());
    EXPECT_EQ(ids(index.wordHits(search::parse("bahnhof"), {})), (std::vector<std::int64_t>{2}));
    // The compound pass reads the folded copy: it follows the edit too.
    ASSERT_TRUE(store.putMessages(1, {message(2, 200, 8, "Treffen am HAUPTBAHNHOF")}));
    EXPECT_TRUE(index.wordHits(search::parse("bahnhof"), {}).empty());
    EXPECT_EQ(ids(index.compoundHits(search::parse("bahnhof"), {})), (std::vector<std::int64_t>{2}));
    ASSERT_TRUE(store.deleteMessages(1, {2}));
    EXPECT_TRUE(index.wordHits(search::parse("hauptbahnhof"), {}).empty());
    EXPECT_TRUE(index.compoundHits(search::parse("bahnhof"), {}).empty());
    // A reaction and a deleted message are never found.
    nlohmann::json reaction{{"id", 9}, {"text", "Bahnhof"}, {"replyToID", 1}, {"sentTimestamp", 900}};
    nlohmann::json deleted{{"id", 10}, {"text", "Bahnhof"}, {"status", "deleted"}, {"sentTimestamp", 901}};
    ASSERT_TRUE(store.putMessages(1, {{9, 900, reaction.dump()}, {10, 901, deleted.dump()}, {11, 902, "not json"}}));
    EXPECT_TRUE(index.wordHits(search::parse("bahnhof"), {}).empty());
    // Clearing the cache empties the index too.
    ASSERT_TRUE(store.clearCache());
    EXPECT_TRUE(index.wordHits(search::parse("muller"), {}).empty());
    SQLite::Database db(store.path(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO search_index (search_index) VALUES ('integrity-check')");
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM search_folded").getInt(), 0);
}

TEST(SearchIndexUpgrade, MessagesIndexedBeforeTheFoldedCopyAreFoundInsideWords) {
    const std::string dir = test::freshDirectory("search");
    const std::string path = dir + "/" + LocalStore::accountFileName("service.example.com", "anna");
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        store::migrateSchema(db, 4);
        db.exec(R"(INSERT INTO messages VALUES (1, 1, 100, '{"id":1,"text":"Die Projektbesprechung","senderID":7}'),
                   (1, 2, 200, '{"id":2,"text":"Besprechung ÜBERMORGEN","senderID":7}'))");
    }
    LocalStore store("service.example.com", "anna", {}, dir);
    ASSERT_TRUE(store.isOpen());
    SearchIndex index(path);
    EXPECT_EQ(ids(index.compoundHits(search::parse("besprechung"), {})), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ids(index.compoundHits(search::parse("morgen"), {{1}})), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(ids(index.wordHits(search::parse("besprechung"), {{1}})), (std::vector<std::int64_t>{2}));
}

TEST_F(SearchIndexTest, EveryScriptIsFoundAsTypedAndCaseAndAccentsAside) {
    const std::pair<std::int64_t, const char*> texts[] = {
        {20, "Ο λόγος είναι σαφής"},
        {21, "Αυτό ει\xcc\x81ναι καλό"},  // ί written as ι and a combining accent
        {22, "Новый отчёт готов"},
        {23, "नमस्ते दोस्तों"},
        {24, "आज काम है"},
        {25, "Երևան քաղաք"},
        {26, "שָׁלוֹם חברים"},
        {27, "שלום לכולם"},
        {28, "مَرْحَبًا بكم"},
        {29, "مرحبا يا صديقي"},
        {30, "Die ﬁnanzen sind geprüft"},
        {31, "Finanzen im März"},
        {32, "明日の会議は十時から"},
        {33, "ホットコーヒーをください"},
        {34, "Maßstab für Änderungen"},
        {35, "Годовой автоотчёт"},
    };
    std::vector<StoredRow> rows;
    for (const auto& [id, text] : texts) rows.push_back(message(id, 1000 + id, 8, text));
    ASSERT_TRUE(store.putMessages(2, rows));
    SearchIndex index(store.path());
    struct Case {
        const char* typed;
        std::vector<std::int64_t> words;
        std::vector<std::int64_t> compound;  // the tails of longer words
    };
    // "कम" starts no word of "आज काम है" (a vowel sign is part of the word),
    // "Երեւան" is the ligature և typed as its two letters, "会議" and "議は"
    // lie inside a run of Han and kana.
    const Case cases[] = {
        {"λόγος", {20}, {}},        {"ΛΌΓΟΣ", {20}, {}},
        {"λογος", {20}, {}},        {"είναι", {21, 20}, {}},
        {"ΕΊΝΑΙ", {21, 20}, {}},    {"ειναι", {21, 20}, {}},
        {"новый", {22}, {}},        {"НОВЫЙ", {22}, {}},
        {"отчёт", {22}, {35}},      {"отчет", {22}, {35}},
        {"नमस्ते", {23}, {}},         {"नम", {23}, {}},
        {"काम", {24}, {}},          {"कम", {}, {}},
        {"Երևան", {25}, {}},        {"ԵՐԵՒԱՆ", {25}, {}},
        {"Երեւան", {25}, {}},       {"שָׁלוֹם", {27, 26}, {}},
        {"שלום", {27, 26}, {}},     {"مَرْحَبًا", {29, 28}, {}},
        {"مرحبا", {29, 28}, {}},    {"ﬁnanzen", {31, 30}, {}},
        {"finanzen", {31, 30}, {}}, {"FINANZEN", {31, 30}, {}},
        {"会議", {32}, {}},         {"議は", {32}, {}},
        {"十時から", {32}, {}},     {"会議室", {}, {}},
        {"コーヒー", {33}, {}},     {"ヒー", {33}, {}},
        {"Maßstab", {34}, {}},      {"massstab", {34}, {}},
        {"MASSSTAB", {34}, {}},     {"anderungen", {34}, {}},
        {"ÄNDERUNGEN", {34}, {}},
    };
    for (const Case& c : cases) {
        const search::Query query = search::parse(c.typed);
        EXPECT_EQ(ids(index.wordHits(query, {})), c.words) << c.typed;
        // A chat's own search tests each message by the index's tokens itself.
        EXPECT_EQ(ids(index.wordHits(query, {{2}})), c.words) << c.typed << " in its chat";
        EXPECT_EQ(ids(index.compoundHits(query, {})), c.compound) << c.typed;
    }
    // The words found are marked in the text as sent.
    auto hits = index.wordHits(search::parse("ειναι"), {});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].snippet, "Αυτό \x01ει\xcc\x81ναι\x02 καλό");
    EXPECT_EQ(index.wordHits(search::parse("会議"), {})[0].snippet, "明日の\x01会議\x02は十時から");
}

TEST(SearchIndexUpgrade, AnIndexOfTheOlderFoldingIsMadeAgainFromTheFoldedCopy) {
    const std::string dir = test::freshDirectory("search");
    const std::string path = dir + "/" + LocalStore::accountFileName("service.example.com", "anna");
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        store::addSearchFunctions(db.getHandle());
        store::migrateSchema(db, 5);
        db.exec(R"(INSERT INTO messages VALUES (1, 1, 100, '{"id":1,"text":"Ο λόγος, नमस्ते","senderID":7}'),
                   (1, 2, 200, '{"id":2,"text":"Die Projektbesprechung","senderID":7}'))");
        // The folded copy as an older folding made it.
        db.exec("UPDATE search_folded SET body = upper(body)");
    }
    LocalStore store("service.example.com", "anna", {}, dir);
    ASSERT_TRUE(store.isOpen());
    SearchIndex index(path);
    for (const char* typed : {"λόγος", "नमस्ते"}) {
        EXPECT_EQ(ids(index.wordHits(search::parse(typed), {})), (std::vector<std::int64_t>{1})) << typed;
        EXPECT_EQ(ids(index.wordHits(search::parse(typed), {{1}})), (std::vector<std::int64_t>{1})) << typed;
    }
    EXPECT_EQ(ids(index.compoundHits(search::parse("besprechung"), {})), (std::vector<std::int64_t>{2}));
    // Written and edited after the upgrade, as before it.
    ASSERT_TRUE(store.putMessages(1, {message(2, 200, 7, "Новый отчёт"), message(3, 300, 7, "Ligatur ﬁ")}));
    EXPECT_EQ(ids(index.wordHits(search::parse("новый"), {})), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(index.compoundHits(search::parse("besprechung"), {}).empty());
    EXPECT_EQ(ids(index.wordHits(search::parse("fi"), {})), (std::vector<std::int64_t>{3}));
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    store::addSearchFunctions(db.getHandle());
    EXPECT_EQ(store::schemaVersion(db), store::kSchemaVersion);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM search_docs d JOIN search_folded f ON f.rowid = d.rowid"
                            " WHERE f.body = search_fold(d.body)")
                  .getInt(),
              3);
    db.exec("INSERT INTO search_index (search_index, rank) VALUES ('integrity-check', 1)");
}

TEST(SearchQuery, WhatIsTypedIsReadUpToItsBoundsAndSaysWhenItWasCut) {
    auto repeated = [](const std::string& part, std::size_t times, const std::string& between = "") {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += (i ? between : "") + part;
        return out;
    };
    std::string letters, distinct;
    for (int i = 0; i < 5000; ++i) letters += std::string(i ? " " : "") + static_cast<char>('a' + i % 26);
    for (int i = 0; i < 40; ++i) distinct += std::string(i ? " " : "") + "w" + std::to_string(100 + i);
    struct Case {
        std::string typed;
        bool cut;
        std::size_t words;
    };
    const Case cases[] = {
        {repeated("Lieferschein für Tour Nord ", 400), true, 4},  // a pasted text of 10,800 characters
        {letters, true, 26},                                      // 5,000 one-letter words, each once
        {distinct, true, search::kMaxQueryTerms},                 // 40 words: the first 32
        {repeated("x", 256), false, 1},
        {repeated("x", 257), true, 1},
        {repeated("ä", 256), false, 1},  // characters, not bytes
        {repeated("ä", 257), true, 1},
        {distinct.substr(0, distinct.find(" w132")), false, 32},
        {"a a a A", false, 1},
    };
    for (const Case& c : cases) {
        const search::Query query = search::parse(c.typed);
        EXPECT_EQ(query.cut, c.cut) << c.typed.substr(0, 40);
        EXPECT_EQ(query.words.size(), c.words) << c.typed.substr(0, 40);
        std::size_t characters = 0;
        for (const auto& word : query.words) characters += g_utf8_strlen(word.c_str(), -1);
        EXPECT_LE(characters, search::kMaxQueryCharacters);
    }
    // Only the beginning counts: a word past the bounds is not looked for.
    const search::Query query = search::parse(repeated("y", 300) + " montag");
    EXPECT_EQ(query.words, (std::vector<std::string>{repeated("y", 256)}));
}

TEST_F(SearchIndexTest, AStoppedSearchEndsWithWhatItHasAndTheNextRunsWhole) {
    std::vector<StoredRow> rows;
    for (int i = 0; i < 3000; ++i) rows.push_back(message(1000 + i, 1000 + i, 7, "Lagerübergabe " + std::to_string(i)));
    ASSERT_TRUE(store.putMessages(1, rows));
    SearchIndex index(store.path());
    int asked = 0;
    index.setInterrupt([&asked] { return ++asked > 1; });
    EXPECT_LT(index.wordHits(search::parse("lagerubergabe"), {}, 5000).size(), 3000u);
    EXPECT_LT(index.wordHits(search::parse("lagerubergabe"), {{1}}, 5000).size(), 3000u);
    EXPECT_LT(index.compoundHits(search::parse("ubergabe"), {}, 5000).size(), 3000u);
    EXPECT_GT(asked, 1);
    index.setInterrupt(nullptr);
    EXPECT_EQ(index.wordHits(search::parse("lagerubergabe"), {}, 5000).size(), 3000u);
    EXPECT_EQ(index.wordHits(search::parse("lagerub"), {{1}}, 5000).size(), 3000u);
    EXPECT_EQ(index.compoundHits(search::parse("ubergabe"), {}, 5000).size(), 3000u);
}

TEST_F(SearchIndexTest, TheWorkerHandsOverTheNewestSearchAloneWordsFirst) {
    SearchWorker worker(store.path());
    auto superseded = std::make_shared<int>(0);
    worker.search(search::parse("montag"), {}, 50, true, [superseded](SearchWorker::Found) { ++*superseded; });
    std::vector<SearchWorker::Found> found;
    worker.search(search::parse("in:projekt besprechung"), {}, 50, true,
                  [&found](SearchWorker::Found f) { found.push_back(std::move(f)); });
    ASSERT_TRUE(test::iterateUntil([&] { return !found.empty() && found.back().last; }));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(ids(found[0].hits), (std::vector<std::int64_t>{4}));
    EXPECT_FALSE(found[0].insideWords);
    EXPECT_EQ(ids(found[1].hits), (std::vector<std::int64_t>{3}));
    EXPECT_TRUE(found[1].insideWords);
    EXPECT_EQ(*superseded, 0);
    // A search without a compound pass ends with its words; a cancelled one hands over nothing.
    found.clear();
    worker.search(search::parse("from:anna"), {{1}}, 50, true,
                  [&found](SearchWorker::Found f) { found.push_back(std::move(f)); });
    ASSERT_TRUE(test::iterateUntil([&] { return !found.empty(); }));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].last);
    EXPECT_EQ(ids(found[0].hits), (std::vector<std::int64_t>{2}));
    worker.search(search::parse("montag"), {}, 50, true, [superseded](SearchWorker::Found) { ++*superseded; });
    worker.cancel();
    found.clear();
    worker.search(search::parse("tourenplan"), {}, 50, true,
                  [&found](SearchWorker::Found f) { found.push_back(std::move(f)); });
    ASSERT_TRUE(test::iterateUntil([&] { return !found.empty() && found.back().last; }));
    EXPECT_EQ(ids(found[0].hits), (std::vector<std::int64_t>{6}));
    EXPECT_EQ(*superseded, 0);
}

TEST_F(SearchIndexTest, APrefixOfManyTermsFindsWhatOneOfFewFinds) {
    // 24 words start "tour" (the prefix query), 11 start "tour1" and one
    // "tourx" (each asked for as its listed terms): the same hits either way.
    std::vector<StoredRow> rows;
    for (int i = 1; i <= 24; ++i)
        rows.push_back(message(100 + i, 1000 + i, 7, "Tour" + std::to_string(i) + " ist Übermorgen"));
    rows.push_back(message(200, 2000, 7, "TOURX übermorgen"));
    rows.push_back(message(201, 2001, 7, "Detour übermorgen"));
    ASSERT_TRUE(store.putMessages(1, rows));
    SearchIndex index(store.path());
    struct Case {
        const char* typed;
        std::size_t count;
        std::int64_t newest;
    };
    const Case cases[] = {
        {"tour", 26, 200},  // and the file "Tourenplan_März.pdf"
        {"tour übermorgen", 25, 200},
        {"tour1", 11, 119},
        {"ubermorgen tour1", 11, 119},
        {"tourx", 1, 200},
        {"tour2 tourx", 0, 0},
        {"tourz", 0, 0},
        {"from:jurgen tour1", 11, 119},
        {"from:jurgenx tour1", 0, 0},
    };
    for (const Case& c : cases) {
        auto hits = index.wordHits(search::parse(c.typed), {}, 100);
        EXPECT_EQ(hits.size(), c.count) << c.typed;
        if (!hits.empty()) {
            EXPECT_EQ(hits.front().messageId, c.newest) << c.typed;
        }
        // The same within a chat.
        EXPECT_EQ(index.wordHits(search::parse(c.typed), {{1}}, 100).size(), c.count) << c.typed;
    }
}

TEST_F(SearchIndexTest, AChatsOwnSearchFindsWhatTheSearchOfAllFindsInIt) {
    // More messages in chat 1 than its own walk reads, so its oldest hits
    // come from the index's matches; chat 2's hits interleave in time.
    std::vector<StoredRow> first, second;
    for (int i = 0; i < 2400; ++i) {
        std::string text = "Nachricht " + std::to_string(i);
        if (i % 3 == 0) text += " vor der Straße";
        if (i % 5 == 0) text += " per E-Mail";
        if (i % 700 == 0) text += " selten 🎉";
        std::vector<std::string> files;
        if (i % 11 == 0) files.push_back("Plan_" + std::to_string(i) + ".pdf");
        first.push_back(message(1000 + i, 1000 + 2 * i, i % 2 ? 7 : 8, text, files));
        if (i % 4 == 0) second.push_back(message(5000 + i, 1001 + 2 * i, 8, text, files));
    }
    ASSERT_TRUE(store.putMessages(1, first));
    ASSERT_TRUE(store.putMessages(2, second));
    SearchIndex index(store.path());
    const char* const queries[] = {
        "selten",           "selten 🎉",       "strasse",      "e-mail",    "e-ma",   "plan",     "plan_7",
        "from:anna selten", "from:jurg mail", "nachricht 12", "nachricht", "mail 🎉", "ubergabe", "zzz"};
    for (const char* typed : queries) {
        search::Query query = search::parse(typed);
        std::vector<std::int64_t> expected;
        for (const auto& hit : index.wordHits(query, {}, 5000))
            if (hit.chatId == 1) expected.push_back(hit.messageId);
        EXPECT_EQ(ids(index.wordHits(query, {{1}}, 5000)), expected) << typed;
    }
    // Two chats at once, newest first across both.
    auto both = index.wordHits(search::parse("selten"), {{1, 2}}, 100);
    EXPECT_EQ(ids(both), ids(index.wordHits(search::parse("selten"), {}, 100)));
}

TEST_F(SearchIndexTest, AnOlderPageIsWrittenWholeInPartsWithItsPositionLast) {
    // 23 messages in no order (the worker writes them a few at a time) and a
    // message the service no longer has.
    store::HistoryPage page;
    page.chatId = 1;
    for (int i : {5, 22, 0, 13, 7, 19, 1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 20, 21})
        page.rows.push_back(message(50 + i, 10 + i, 8, "Alte Lagerübergabe " + std::to_string(i)));
    page.deleted = {1};
    page.position.oldest = 10;
    page.position.oldestId = 50;
    bool done = false, written = false;
    std::pair<bool*, bool*> flags{&done, &written};
    store::writeHistoryPage(
        store.path(), std::move(page), store::kDefaultHistoryBudget, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* outcome = static_cast<std::pair<bool*, bool*>*>(data);
            std::string error;
            *outcome->second = store::writeHistoryPageFinish(result, error);
            *outcome->first = true;
        },
        &flags);
    ASSERT_TRUE(test::iterateUntil([&] { return done; }));
    ASSERT_TRUE(written);
    SearchIndex index(store.path());
    EXPECT_EQ(index.wordHits(search::parse("alte"), {{1}}, 100).size(), 23u);
    EXPECT_EQ(index.compoundHits(search::parse("ubergabe alte"), {}, 100).size(), 23u);
    EXPECT_TRUE(index.wordHits(search::parse("ubergabe"), {{1}}).empty());  // message 1 went
    auto positions = store::readHistoryPositions(store.path());
    ASSERT_EQ(positions.count(1), 1u);
    EXPECT_EQ(positions[1].oldest, 10);
    EXPECT_EQ(positions[1].oldestId, 50);
}

TEST_F(SearchIndexTest, TheIndexMergesOnlyWhenAskedAndStaysWhole) {
    // Twelve commits on a connection of its own (no checkpointer merging on
    // the side), twelve small segments: no commit merges them (fewer than
    // the sixteen at which the index would have to).
    SQLite::Database db(store.path(), SQLite::OPEN_READWRITE);
    store::addSearchFunctions(db.getHandle());
    EXPECT_EQ(db.execAndGet("SELECT v FROM search_index_config WHERE k = 'automerge'").getInt(), 0);
    SQLite::Statement insert(db, "INSERT INTO messages (chat_id, id, sort_key, json) VALUES (2, ?, ?, ?)");
    for (int i = 0; i < 12; ++i) {
        const StoredRow row = message(100 + i, 1000 + i, 8, "Lagerbestand " + std::to_string(i));
        insert.bind(1, row.id);
        insert.bind(2, row.sortKey);
        insert.bind(3, row.json);
        insert.exec();
        insert.reset();
    }
    auto rows = [&] { return db.execAndGet("SELECT count(*) FROM search_index_data").getInt(); };
    const int before = rows();
    EXPECT_GT(store::mergeSearchIndex(db.getHandle(), 1000), 0);
    EXPECT_EQ(store::mergeSearchIndex(db.getHandle(), 1000), 0) << "nothing left to merge";
    EXPECT_LT(rows(), before);
    db.exec("INSERT INTO search_index (search_index) VALUES ('integrity-check')");
    SearchIndex index(store.path());
    EXPECT_EQ(index.wordHits(search::parse("lagerbestand"), {}, 100).size(), 12u);
    // A file without the index merges nothing and says so.
    SQLite::Database plain(":memory:", SQLite::OPEN_READWRITE);
    EXPECT_EQ(store::mergeSearchIndex(plain.getHandle(), 4), 0);
}

TEST_F(SearchIndexTest, AChatsKeptMessagesAreReadBackChangedAndForgotten) {
    // The newest kept message that is no reaction: what a chat's last message is compared with.
    StoredRow reaction = message(8, 800, 8, "👍");
    reaction.json = nlohmann::json{{"id", 8}, {"text", "👍"}, {"replyToID", 7}, {"sentTimestamp", 800}}.dump();
    ASSERT_TRUE(store.keepMessages(1, {reaction}, {}));
    ASSERT_TRUE(store.newestMessage(1));
    EXPECT_EQ(store.newestMessage(1)->id, 7);
    EXPECT_EQ(store.newestMessage(1)->sent, 700);
    EXPECT_FALSE(store.newestMessage(3));
    // Changes: one added, two deleted, in one write.
    ASSERT_TRUE(store.keepMessages(2, {message(9, 900, 8, "Besprechung morgen früh")}, {4, 5}));
    SearchIndex index(store.path());
    EXPECT_EQ(ids(index.wordHits(search::parse("besprechung"), {{2}})), (std::vector<std::int64_t>{9}));
    EXPECT_EQ(store.newestMessage(2)->id, 9);
    // Each chat's newest search document.
    auto searched = store.searchedChats();
    ASSERT_EQ(searched.size(), 2u);
    EXPECT_EQ(searched[0].chatId, 1);
    EXPECT_EQ(searched[0].id, 7);
    EXPECT_EQ(searched[1].chatId, 2);
    EXPECT_EQ(searched[1].sent, 900);

    // A chat gone: its messages, documents and filler position go, its draft stays.
    ASSERT_TRUE(store.setDraft(2, "Noch offen", std::nullopt));
    {
        SQLite::Database db(store.path(), SQLite::OPEN_READWRITE);
        db.exec("INSERT INTO search_history (chat_id, oldest, complete) VALUES (2, 300, 0), (1, 100, 1)");
    }
    bool done = false;
    std::string error;
    std::pair<bool*, std::string*> result{&done, &error};
    store::forgetChats(
        store.path(), {2}, nullptr,
        [](GObject*, GAsyncResult* answer, gpointer data) {
            auto* out = static_cast<std::pair<bool*, std::string*>*>(data);
            if (!store::writeHistoryPageFinish(answer, *out->second) && out->second->empty()) *out->second = "?";
            *out->first = true;
        },
        &result);
    ASSERT_TRUE(test::iterateUntil([&] { return done; }));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(store.messages(2, 100).empty());
    EXPECT_TRUE(index.wordHits(search::parse("besprechung"), {}).empty());
    EXPECT_EQ(store.searchedChats().size(), 1u);
    auto positions = store::readHistoryPositions(store.path());
    EXPECT_FALSE(positions.count(2));
    EXPECT_TRUE(positions.count(1));
    EXPECT_TRUE(store.draft(2));
    EXPECT_EQ(store.messages(1, 100).size(), 5u);
}

TEST_F(SearchIndexTest, TheDiskBudgetDropsTheOldestFirstAndSaysSo) {
    SearchIndex index(store.path());
    // How far back every chat is read: the latest of the chats' oldest kept
    // messages (chat 1's at 100, chat 2's at 300) where a chat is not read to
    // its start, and with all read, the oldest message of all.
    struct Reach {
        const char* complete;
        std::int64_t since;
    };
    for (const Reach& reach : {Reach{"", 300}, Reach{"2", 100}, Reach{"1", 300}, Reach{"1, 2", 100}}) {
        SQLite::Database db(store.path(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM search_history");
        db.exec(std::string("INSERT INTO search_history (chat_id, complete) SELECT value, 1 FROM json_each('[") +
                reach.complete + "]')");
        EXPECT_EQ(index.searchedSince(), reach.since) << reach.complete;
    }
    {
        SQLite::Database db(store.path(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE search_history SET complete = 0 WHERE chat_id = 1");
    }
    EXPECT_EQ(index.searchedSince(), 100);
    std::vector<StoredRow> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back(message(1000 + i, 1000 + i, 7, "Nachricht " + std::to_string(i) + std::string(200, 'z')));
    ASSERT_TRUE(store.putMessages(1, rows));
    SQLite::Database db(store.path(), SQLite::OPEN_READWRITE);
    std::int64_t before = store::usedBytes(db);
    EXPECT_EQ(store::trimHistory(db, before), 0);
    std::int64_t dropped = store::trimHistory(db, before / 2);
    EXPECT_GT(dropped, 300);
    EXPECT_LT(dropped, 2500);
    // The oldest went, the newest stayed, and the search says where it starts.
    EXPECT_TRUE(index.wordHits(search::parse("ubergabe"), {}).empty());
    EXPECT_EQ(ids(index.wordHits(search::parse("nachricht"), {}, 1)), (std::vector<std::int64_t>{3999}));
    auto since = index.searchedSince();
    ASSERT_TRUE(since);
    EXPECT_GT(*since, 1000);
    // The seven first messages were the oldest.
    EXPECT_EQ(static_cast<std::int64_t>(index.wordHits(search::parse("nachricht"), {}, 5000).size()),
              3000 - (dropped - 7));
}

}  // namespace
}  // namespace korvel
