// The message search page against the in-process sandbox: hits as one types,
// each read as a sentence, and a hit older than the chat's loaded pages opened
// in context, marked, with the way back to the results and the query.
#include <gtest/gtest.h>

#include <string>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "Service/AppStateManager.h"
#include "Session/HistoryFiller.h"
#include "SandboxChatSupport.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/MessageSearchViewController.h"
#include "Views/PageStack.h"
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
};

TEST_F(MessageSearchTest, FindsAsOneTypesAndOpensAnOldHitInContext) {
    setLook("korvelLight", "100");
    openWindow();
    waitForTabs();
    AppStateManager::instance().setActive(true);
    ChatPtr group = chatNamed("Disposition Nord");
    // Thirty newer messages: the seeded "Kühlware" message is beyond the chat's newest page.
    for (int i = 0; i < 30; ++i)
        control().postMessage(control().userId("anna"), group->id(), "Neue Nachricht " + std::to_string(i));
    // The history filler reads every chat into the store.
    HistoryFiller::Options quick;
    quick.requestsPerMinute = 600;
    quick.startDelayMs = 0;
    quick.pausePollMs = 20;
    HistoryFiller::instance().start(quick);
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
    screenshot("message-search-results");

    search->openHit(0);
    auto* chat = dynamic_cast<ChatViewController*>(pageStack().top());
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(test::iterateUntil([&] { return chat->markedMessage() == hit.messageId; }));
    bool shown = false;
    for (const auto& r : chat->messageList().rows()) shown = shown || (r && r->messageId() == hit.messageId);
    EXPECT_TRUE(shown) << "the hit is among the chat's rows though older than its newest page";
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
        search->entry().set_text(typed);
        search->searchNow();
        ASSERT_TRUE(test::iterateUntil([&] { return !search->searching(); })) << typed;
        for (const auto& hit : search->hits()) EXPECT_EQ(hit.chatId, group->id()) << typed;
    }
    search->entry().set_text("tour");
    search->searchNow();
    ASSERT_TRUE(test::iterateUntil([&] { return !search->searching(); }));
    EXPECT_FALSE(search->hits().empty());
    for (const auto& hit : search->hits()) EXPECT_EQ(hit.chatId, group->id());
}

}  // namespace
