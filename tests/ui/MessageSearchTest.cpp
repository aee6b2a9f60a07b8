// The message search page against the in-process sandbox: hits as one types,
// each read as a sentence, and a hit older than the chat's loaded pages opened
// in context, marked, with the way back to the results and the query; the
// page by the keyboard alone; whatever is typed never breaks it.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "Localization/SystemLocale.h"
#include "SandboxChatSupport.h"
#include "Service/AppStateManager.h"
#include "Session/HistoryFiller.h"
#include "Store/AccountStore.h"
#include "Store/LocalStore.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/MessageSearchViewController.h"
#include "ViewControllers/Navigation.h"
#include "Views/PageStack.h"
#include "Views/UiTexts.h"
#include "support/Files.h"
#include "support/MainLoop.h"

using namespace korvel;

namespace {

class MessageSearchTest : public test::SandboxChatTest {
protected:
    void SetUp() override {
        test::SandboxChatTest::SetUp();
        startSandbox("sandbox-search", 2);
    }
    void TearDown() override {
        HistoryFiller::instance().stop();
        test::SandboxChatTest::TearDown();
    }
    ChatPtr chatNamed(const std::string& name) {
        for (const auto& chat : ChatManager::instance().updateOrderedEntities())
            if (chat->name == name) return chat;
        ADD_FAILURE() << "no chat " << name;
        return std::make_shared<Chat>();
    }
    // Three messages in "Disposition Nord", newest last, fetched into the store
    // and found there by `query`.
    std::vector<std::int64_t> postDeliveryNotes(const std::string& query) {
        ChatPtr group = chatNamed("Disposition Nord");
        std::vector<std::int64_t> ids;
        for (const char* text : {"Lieferschein 1 für Tour Nord liegt im Büro", "Lieferschein 2 (Tour Süd) fehlt noch",
                                 "Lieferschein 3: \"Kühlware\" bitte gegenzeichnen"})
            ids.push_back(control().postMessage(control().userId("anna"), group->id(), text));
        EXPECT_TRUE(test::runTask(MessageManager::instance().fetchMessages(group->id())).success());
        SearchIndex index(accountStore()->path());
        EXPECT_TRUE(test::iterateUntil(
            [&] { return index.wordHits(search::parse(query), SearchScope{{group->id()}}).size() == 3; }));
        return ids;
    }
    MessageSearchViewController* searchPage() { return dynamic_cast<MessageSearchViewController*>(pageStack().top()); }
    // "Disposition Nord" with thirty newer messages: its seeded "Kühlware"
    // message lies beyond the chat's newest page.
    ChatPtr groupWithAnOldMessage() {
        ChatPtr group = chatNamed("Disposition Nord");
        for (int i = 0; i < 30; ++i)
            control().postMessage(control().userId("anna"), group->id(), "Neue Nachricht " + std::to_string(i));
        return group;
    }
    // A filler that reads at once and often, for the tests' pace.
    static HistoryFiller::Options quickFiller() {
        HistoryFiller::Options options;
        options.requestsPerMinute = 600;
        options.startDelayMs = 0;
        options.pausePollMs = 20;
        return options;
    }
    // Types `text` into the page and waits until both passes are done.
    static bool searchFor(MessageSearchViewController& search, const std::string& text) {
        search.entry().set_text(text);
        search.searchNow();
        return test::iterateUntil([&] { return !search.searching(); });
    }
    // What the page says once every chat is read to its start: searched since the oldest message.
    std::string reachOfAll() {
        SQLite::Database db(accountStore()->path(), SQLite::OPEN_READONLY, test::kStoreBusyTimeoutMs);
        const std::int64_t oldest = db.execAndGet("SELECT min(sent) FROM search_docs").getInt64();
        return MessageSearchViewController::reachText(oldest, std::string(uiTexts().localeName()), systemLocale());
    }
    // Whether the row of `messageId` lies wholly within the chat's view, once the page is laid out.
    static bool rowInView(ChatViewController& chat, std::int64_t messageId) {
        ChatMessageList& list = chat.messageList();
        if (!test::waitForPaint(GTK_WIDGET(list.gobj()))) return false;
        for (std::size_t i = 0; i < list.rows().size(); ++i) {
            if (!list.rows()[i] || list.rows()[i]->messageId() != messageId) continue;
            Gtk::Widget* view = list.viewAt(i);
            int x = 0, y = 0;
            if (!view || !view->translate_coordinates(list, 0, 0, x, y)) return false;
            return y >= 0 && y + view->get_allocated_height() <= list.get_allocated_height();
        }
        return false;
    }
    void key(guint keyval, guint state = 0) { test::pressKey(*window, keyval, state); }
    void type(const std::string& ascii) {
        for (char c : ascii) key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
    }
};

TEST_F(MessageSearchTest, FindsAsOneTypesAndOpensAnOldHitInContext) {
    setLook("korvelLight", "100");
    openWindow();
    waitForTabs();
    AppStateManager::instance().setActive(true);
    ChatPtr group = groupWithAnOldMessage();
    // The history filler reads every chat into the store.
    HistoryFiller::instance().start(quickFiller());
    ASSERT_TRUE(test::iterateUntil([] { return HistoryFiller::instance().finished(); }, 120000));

    MessageSearchViewController::open(pageStack(), std::nullopt);
    auto* search = dynamic_cast<MessageSearchViewController*>(pageStack().top());
    ASSERT_NE(search, nullptr);
    search->entry().set_text("KUHLWARE pinneb");
    ASSERT_TRUE(test::iterateUntil([&] { return !search->hits().empty(); }));
    ASSERT_EQ(search->hits().size(), 1u);
    const SearchHit hit = search->hits().front();
    EXPECT_EQ(hit.chatId, group->id());
    Gtk::ListBoxRow* row = search->results().get_row_at_index(0);
    ASSERT_NE(row, nullptr);
    const std::string sentence = row->get_accessible()->get_name();
    EXPECT_EQ(sentence.rfind("Disposition Nord, Anna", 0), 0u) << sentence;
    EXPECT_NE(sentence.find("Kann jemand die Kühlware für Edeka Pinneberg übernehmen?"), std::string::npos) << sentence;
    // How far the search reaches: every chat read, so since the oldest message.
    ASSERT_TRUE(test::iterateUntil([&] { return !search->searching(); }));
    EXPECT_TRUE(search->reachLabel().get_visible());
    EXPECT_EQ(search->reachLabel().get_text().raw(), reachOfAll());
    screenshot("message-search-results");

    search->openHit(0);
    auto* chat = dynamic_cast<ChatViewController*>(pageStack().top());
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(test::iterateUntil([&] { return chat->markedMessage() == hit.messageId; }));
    bool shown = false;
    for (const auto& r : chat->messageList().rows()) shown = shown || (r && r->messageId() == hit.messageId);
    EXPECT_TRUE(shown) << "the hit is among the chat's rows though older than its newest page";
    EXPECT_TRUE(rowInView(*chat, hit.messageId)) << "the hit is scrolled into view";
    screenshot("message-search-hit");
    // The mark goes after a moment.
    ASSERT_TRUE(test::iterateUntil([&] { return !chat->markedMessage(); }));

    // Back: the results with the query as typed.
    pageStack().pop();
    ASSERT_EQ(pageStack().top(), search);
    EXPECT_EQ(search->entry().get_text(), "KUHLWARE pinneb");
    EXPECT_EQ(search->hits().size(), 1u);
}

TEST_F(MessageSearchTest, AnyTypedCharacterIsSafeAndTheChatSearchStaysInItsChat) {
    setLook("korvelLight", "100");
    openWindow();
    waitForTabs();
    ChatPtr group = chatNamed("Disposition Nord");
    // The chat's newest page in the store, as after opening it once.
    ASSERT_TRUE(test::runTask(MessageManager::instance().fetchMessages(group->id())).success());
    MessageSearchViewController::open(pageStack(), group->id());
    auto* search = dynamic_cast<MessageSearchViewController*>(pageStack().top());
    ASSERT_NE(search, nullptr);
    for (const char* typed : {"\"", "*", "(", "NEAR(", "tour*", "'; DROP TABLE messages; --", "from:", "in:", "🎉"}) {
        ASSERT_TRUE(searchFor(*search, typed)) << typed;
        for (const auto& hit : search->hits()) EXPECT_EQ(hit.chatId, group->id()) << typed;
    }
    ASSERT_TRUE(searchFor(*search, "tour"));
    EXPECT_FALSE(search->hits().empty());
    for (const auto& hit : search->hits()) EXPECT_EQ(hit.chatId, group->id());
}

// In a wide window the results stay on the left and each hit opens beside
// them, in the place of the one before: the keyboard walks the hits without
// leaving the results; Escape in the results closes them, the hit stays.
TEST_F(MessageSearchTest, SideBySideTheResultsStayAndEachHitOpensBesideThem) {
    setLook("korvelLight", "100");
    openWindow();
    waitForTabs();
    window->resize(1400, 720);
    ASSERT_TRUE(test::iterateUntil([&] { return pageStack().sideBySide(); }));
    test::activateWindow(*window);
    const std::vector<std::int64_t> posted = postDeliveryNotes("lieferschein");
    ASSERT_EQ(posted.size(), 3u);

    window->unset_focus();
    key(GDK_KEY_F, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    auto* search = dynamic_cast<MessageSearchViewController*>(pageStack().listPage());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(pageStack().sideOf(*search), PageStack::Side::list);
    ASSERT_TRUE(test::iterateUntil([&] { return search->entry().is_focus(); }));
    type("liefers");
    ASSERT_TRUE(test::iterateUntil([&] { return search->hits().size() == 3 && !search->searching(); }));

    key(GDK_KEY_Down);
    key(GDK_KEY_Return);
    auto* chat = dynamic_cast<ChatViewController*>(pageStack().detailPage());
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(test::iterateUntil([&] { return chat->markedMessage() == posted[2]; }));
    EXPECT_TRUE(search->get_mapped());
    EXPECT_TRUE(chat->get_mapped());
    EXPECT_FALSE(mainScreen().get_mapped());
    EXPECT_FALSE(chat->backButton().get_visible());

    // Escape: back on the hit, the chat stays; the next hit takes its place.
    key(GDK_KEY_Escape);
    ASSERT_TRUE(search->results().get_row_at_index(0)->is_focus());
    EXPECT_EQ(pageStack().detailPage(), chat);
    key(GDK_KEY_Down);
    key(GDK_KEY_Return);
    auto* next = dynamic_cast<ChatViewController*>(pageStack().detailPage());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, chat);
    ASSERT_TRUE(test::iterateUntil([&] { return next->markedMessage() == posted[1]; }));
    EXPECT_EQ(pageStack().depth(), 3u);

    // Escape twice: the results close, the list is back beside the hit.
    key(GDK_KEY_Escape);
    ASSERT_TRUE(search->results().get_row_at_index(1)->is_focus());
    key(GDK_KEY_Escape);
    ASSERT_TRUE(test::iterateUntil([&] { return mainScreen().get_mapped(); }));
    EXPECT_EQ(pageStack().depth(), 2u);
    EXPECT_EQ(pageStack().top(), next);
    EXPECT_TRUE(mainScreen().chatList()->list().focusedIndex().has_value());
}

TEST_F(MessageSearchTest, TheKeyboardWalksTheHitsOpensOneAndComesBackWithTheQuery) {
    setLook("korvelLight", "100");
    openWindow();
    waitForTabs();
    const std::vector<std::int64_t> posted = postDeliveryNotes("lieferschein");
    ASSERT_EQ(posted.size(), 3u);

    // Ctrl+Shift+F: the search over every chat, the focus in its field; hits as one types.
    window->unset_focus();
    key(GDK_KEY_F, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    MessageSearchViewController* search = searchPage();
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(test::iterateUntil([&] { return search->entry().is_focus(); }));
    type("liefers");
    EXPECT_EQ(search->entry().get_text(), "liefers");
    ASSERT_TRUE(test::iterateUntil([&] { return search->hits().size() == 3 && !search->searching(); }));
    EXPECT_EQ(search->hits()[0].messageId, posted[2]) << "newest first";

    // Each row is read as one sentence: chat, sender, date, then the text found.
    for (int i = 0; i < 3; ++i) {
        Gtk::ListBoxRow* row = search->results().get_row_at_index(i);
        ASSERT_NE(row, nullptr);
        const std::string sentence = row->get_accessible()->get_name();
        EXPECT_EQ(sentence.rfind("Disposition Nord, Anna", 0), 0u) << sentence;
        EXPECT_NE(sentence.find(": Lieferschein " + std::to_string(3 - i)), std::string::npos) << sentence;
        EXPECT_EQ(sentence.find('\x01'), std::string::npos) << "no highlight marks in what is read";
    }

    // Down enters the list, the arrows walk it, Up from the first row goes back to the field.
    auto focusedRow = [&]() -> int {
        for (int i = 0; i < 3; ++i)
            if (search->results().get_row_at_index(i)->is_focus()) return i;
        return -1;
    };
    key(GDK_KEY_Down);
    EXPECT_EQ(focusedRow(), 0);
    key(GDK_KEY_Down);
    key(GDK_KEY_Down);
    EXPECT_EQ(focusedRow(), 2);
    key(GDK_KEY_Up);
    key(GDK_KEY_Up);
    EXPECT_EQ(focusedRow(), 0);
    key(GDK_KEY_Up);
    EXPECT_TRUE(search->entry().is_focus());
    key(GDK_KEY_Down);
    key(GDK_KEY_Down);
    ASSERT_EQ(focusedRow(), 1);

    // Enter opens the chat at that hit, marked for a moment.
    key(GDK_KEY_Return);
    auto* chat = dynamic_cast<ChatViewController*>(pageStack().top());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->chatId(), chatNamed("Disposition Nord")->id());
    ASSERT_TRUE(test::iterateUntil([&] { return chat->markedMessage() == posted[1]; }));

    // Escape: the results again, with the query and the focus on the hit opened.
    key(GDK_KEY_Escape);
    ASSERT_EQ(searchPage(), search);
    EXPECT_EQ(search->entry().get_text(), "liefers");
    EXPECT_EQ(search->hits().size(), 3u);
    ASSERT_TRUE(test::iterateUntil([&] { return focusedRow() == 1; }));

    // Enter in the field opens the newest hit.
    key(GDK_KEY_Up);
    key(GDK_KEY_Up);
    ASSERT_TRUE(search->entry().is_focus());
    key(GDK_KEY_Return);
    chat = dynamic_cast<ChatViewController*>(pageStack().top());
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(test::iterateUntil([&] { return chat->markedMessage() == posted[2]; }));

    // Back to the chat list: typing in the field above it goes on in the search page.
    key(GDK_KEY_Escape);
    key(GDK_KEY_Escape);
    ASSERT_EQ(pageStack().depth(), 1u);
    Gtk::SearchEntry& field = mainScreen().chatList()->searchField();
    field.grab_focus();
    type("tour nord");
    search = searchPage();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->entry().get_text(), "tour nord");
    EXPECT_EQ(field.get_text(), "");
    EXPECT_TRUE(search->entry().is_focus());
    ASSERT_TRUE(test::iterateUntil([&] { return !search->hits().empty() && !search->searching(); }));
    EXPECT_EQ(search->hits()[0].messageId, posted[0]);
    key(GDK_KEY_Escape);
    ASSERT_EQ(pageStack().depth(), 1u);

    // Down from that field enters the list of chats.
    field.grab_focus();
    key(GDK_KEY_Down);
    EXPECT_TRUE(mainScreen().chatList()->list().focusedIndex().has_value());
}

TEST_F(MessageSearchTest, SearchSyntaxTypedIsTakenAsWords) {
    setLook("korvelLight", "100");
    openWindow();
    waitForTabs();
    const std::vector<std::int64_t> posted = postDeliveryNotes("lieferschein");
    MessageSearchViewController::open(pageStack(), std::nullopt);
    MessageSearchViewController* search = searchPage();
    ASSERT_NE(search, nullptr);
    // What the index's own query language would read as operators, columns,
    // phrases or errors is matched as plain words here.
    struct Case {
        const char* typed;
        std::size_t hits;
    };
    const Case cases[] = {
        {"\"lieferschein", 3},
        {"lieferschein\"", 3},
        {"(lieferschein", 3},
        {"lieferschein*", 3},
        {"-lieferschein", 3},
        {"^lieferschein", 3},
        {"lieferschein:", 3},
        {"body:lieferschein", 0},         // no column "body:", the word "body"
        {"{body}: lieferschein", 0},      //
        {"lieferschein NOT tour", 0},     // "not" is a word no delivery note has
        {"lieferschein OR kühlware", 0},  // every word counts: "or" is in none
        {"NEAR(lieferschein tour)", 0},   // "near"
        {"tour AND süd", 0},              // "and"
        {"tour süd", 1},
        {"\"kuhlware\" lieferschein", 1},
        {"lieferschein 2 (tour", 1},
        {"*", 0},
        {"\"\"", 0},
        {"'; DROP TABLE search_docs; --", 0},
        {")(:*^\"-+", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(searchFor(*search, c.typed)) << c.typed;
        std::size_t ours = 0;
        for (const auto& hit : search->hits())
            for (std::int64_t id : posted) ours += hit.messageId == id;
        EXPECT_EQ(ours, c.hits) << c.typed;
        // Something typed with nothing found says so.
        if (search->hits().empty() && !search::parse(c.typed).empty()) {
            EXPECT_TRUE(search->emptyLabel().get_visible()) << c.typed;
        }
    }
    // The store is whole after all that.
    ASSERT_TRUE(searchFor(*search, "lieferschein"));
    EXPECT_EQ(search->hits().size(), 3u);
}

TEST_F(MessageSearchTest, APastedTextIsCutSaysSoAndIsSearchedOffTheMainLoop) {
    setLook("korvelLight", "100");
    openWindow();
    waitForTabs();
    const std::vector<std::int64_t> posted = postDeliveryNotes("lieferschein");
    // Far more than a query reads; the word at its end is past the cut.
    std::string pasted;
    while (pasted.size() < 10000) pasted += "Lieferschein ";
    pasted += "Kühlware";
    std::vector<std::string> said;
    for (const char* language : {"en", "de"}) {
        setInterfaceLanguageForTesting(language);
        MessageSearchViewController::open(pageStack(), std::nullopt);
        MessageSearchViewController* search = searchPage();
        ASSERT_NE(search, nullptr);
        EXPECT_FALSE(search->cutLabel().get_visible());
        search->entry().set_text(pasted);
        EXPECT_TRUE(search->cutLabel().get_visible()) << "said as it is typed";
        search->searchNow();
        // Handed to a worker: nothing found before the main loop runs on.
        EXPECT_TRUE(search->searching());
        EXPECT_TRUE(search->hits().empty());
        ASSERT_TRUE(test::iterateUntil([&] { return !search->searching(); }));
        EXPECT_EQ(search->hits().size(), 3u) << language;
        EXPECT_TRUE(search->cutLabel().get_visible());
        said.push_back(search->cutLabel().get_text());
        EXPECT_EQ(said.back(), uiText(Txt::searchQueryCut));
        EXPECT_EQ(search->entry().get_accessible()->get_description(), said.back());
        // Short again: all of it is searched, and nothing is said.
        ASSERT_TRUE(searchFor(*search, "lieferschein kühlware"));
        EXPECT_EQ(search->hits().size(), 1u);
        EXPECT_FALSE(search->cutLabel().get_visible());
        pageStack().pop();
    }
    setInterfaceLanguageForTesting("");
    EXPECT_NE(said[0], said[1]) << "English, then German";

    // Enter while the hits are still to come opens the first once they come.
    MessageSearchViewController::open(pageStack(), std::nullopt);
    MessageSearchViewController* search = searchPage();
    ASSERT_NE(search, nullptr);
    search->entry().set_text("lieferschein");
    search->searchNow();
    search->entry().activate();
    ChatViewController* chat = nullptr;
    ASSERT_TRUE(test::iterateUntil([&] { return (chat = dynamic_cast<ChatViewController*>(pageStack().top())); }));
    ASSERT_TRUE(test::iterateUntil([&] { return chat->markedMessage() == posted[2]; }));
}

TEST_F(MessageSearchTest, LookingFurtherBackFindsAnOldHit) {
    setLook("korvelLight", "100");
    openWindow();
    waitForTabs();
    AppStateManager::instance().setActive(true);
    ChatPtr group = groupWithAnOldMessage();
    ASSERT_TRUE(test::runTask(MessageManager::instance().fetchMessages(group->id())).success());
    // The filler waits out a long start.
    HistoryFiller::Options options = quickFiller();
    options.startDelayMs = 3600000;
    options.quietAfterUserMs = 3600000;
    HistoryFiller::instance().start(options);

    MessageSearchViewController::open(pageStack(), std::nullopt);
    MessageSearchViewController* search = searchPage();
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(searchFor(*search, "kuhlware pinneb"));
    EXPECT_TRUE(search->hits().empty());
    ASSERT_TRUE(search->furtherBack().get_visible());
    // Only the chats' newest messages are read: the reach says so.
    ASSERT_TRUE(search->reachLabel().get_visible());
    const std::string reachBefore = search->reachLabel().get_text();
    EXPECT_EQ(reachBefore.rfind("Searched all messages since ", 0), 0u) << reachBefore;
    screenshot("message-search-reach");

    // Asked to, the filler goes on at once and the hit joins the list.
    search->furtherBack().clicked();
    EXPECT_FALSE(search->furtherBack().get_sensitive());
    ASSERT_TRUE(test::iterateUntil([&] { return search->hits().size() == 1; }, 120000));
    EXPECT_EQ(search->hits()[0].chatId, group->id());

    ASSERT_TRUE(test::iterateUntil([] { return HistoryFiller::instance().finished(); }, 120000));
    EXPECT_FALSE(search->furtherBack().get_visible()) << "nothing older is left to read";
    EXPECT_EQ(search->reachLabel().get_text().raw(), reachOfAll());
    EXPECT_NE(search->reachLabel().get_text().raw(), reachBefore) << "the seeded history reaches further back";
}

TEST_F(MessageSearchTest, ReadingAChatKeepsTheFillerQuietUntilTheUserAsksForMore) {
    setLook("korvelLight", "100");
    openWindow();
    waitForTabs();
    AppStateManager::instance().setActive(true);
    HistoryFiller::Options options = quickFiller();
    options.quietAfterUserMs = 3600000;
    HistoryFiller::instance().start(options);
    HistoryFiller::instance().hurry();  // no quiet left from earlier reading
    ASSERT_TRUE(test::iterateUntil([] { return HistoryFiller::instance().requestsSent() >= 1; }));
    // The user opens a chat: the filler waits before its next request.
    ChatPtr group = chatNamed("Disposition Nord");
    pageStack().push(screenFactories().chat(group->id(), group));
    ASSERT_TRUE(
        test::iterateUntil([] { return HistoryFiller::instance().pauseReason() == "the user reads or sends"; }));
    // Asked to look further back, it goes on.
    pageStack().pop();
    HistoryFiller::instance().hurry();
    ASSERT_TRUE(test::iterateUntil([] {
        return HistoryFiller::instance().requestsSent() >= 1 && HistoryFiller::instance().pauseReason().empty();
    }));
}

}  // namespace
