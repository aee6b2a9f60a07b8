// Messages sent while the service cannot be reached, against the in-process
// sandbox: they wait in the chat and the chat list, go out in order when the
// service is back, exactly once also when an answer was lost after the
// service stored the message; a refused one stays for the user; signing out
// asks before the queue is lost.
#include <SQLiteCpp/SQLiteCpp.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/Request.h"
#include "Net/ServiceConfig.h"
#include "SandboxChatSupport.h"
#include "Service/AppStateManager.h"
#include "Service/SettingsManager.h"
#include "Session/UpdateManager.h"
#include "Store/AccountStore.h"
#include "Store/LocalStore.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/Screens.h"
#include "ViewControllers/SettingsViewController.h"
#include "Views/ChatItemView.h"
#include "Views/ListItemTexts.h"
#include "Views/OutboxTexts.h"
#include "Views/PageStack.h"
#include "Views/UiTexts.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "support/TestServer.h"

using namespace korvel;
using test::iterateUntil;

namespace {

// Upper limit for waits that depend on service answers or outbox retries. A wait ends as soon as
// its condition holds, so the full time is spent only when a test fails.
constexpr int kWaitMs = 30000;

class OutboxTest : public test::SandboxChatTest {
protected:
    void SetUp() override {
        test::SandboxChatTest::SetUp();
        startSandbox("sandbox-outbox", 1);
        OutboxManager::instance().setBackoffForTesting(50, 400);
    }
    void TearDown() override {
        test::SandboxChatTest::TearDown();
        Request::setTimeoutsForTesting(5000, 40000);
        OutboxManager::instance().setBackoffForTesting(2000, 120000);
        setInterfaceLanguageForTesting("en");
    }
    void start() {
        setLook("korvelLight", "100");
        openWindow();
        waitForTabs();
        AppStateManager::instance().setActive(true);
        demo_ = control().userId("demo");
    }
    // The client talks to a port where nothing listens: connections are refused.
    void goOffline() {
        const std::string ini = "[service]\nhost=127.0.0.1:" + std::to_string(test::TestServer().port()) +
                                "\napiKey=" + sandbox_->apiKey() + "\ncaFile=" + sandbox_->caFile() + "\n";
        ASSERT_TRUE(g_file_set_contents(ServiceConfig::filePath().c_str(), ini.c_str(), -1, nullptr));
        ASSERT_TRUE(ServiceConfig::reload().valid);
    }
    void goOnline() {
        std::string error;
        ASSERT_TRUE(sandbox_->writeClientConfig(std::string(g_get_user_config_dir()) + "/korvel", error)) << error;
        ASSERT_TRUE(ServiceConfig::reload().valid);
    }
    // Chats the user can write in, in list order.
    std::vector<std::int64_t> writableChats(std::size_t n) {
        std::vector<std::int64_t> ids;
        for (const auto& chat : ChatManager::instance().updateOrderedEntities())
            if (chat->id() > 0 && !ChatViewController::_hideNewMessageBox(*chat) && ids.size() < n)
                ids.push_back(chat->id());
        EXPECT_EQ(ids.size(), n);
        return ids;
    }
    ChatViewController& open(std::int64_t chatId) {
        pageStack().push(screenFactories().chat(chatId, nullptr));
        auto* screen = dynamic_cast<ChatViewController*>(pageStack().top());
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(iterateUntil([&] { return !screen->messageList().rows().empty(); }, kWaitMs));
        return *screen;
    }
    // Opens each chat once while the service answers, so its messages are there offline.
    void visit(const std::vector<std::int64_t>& chats) {
        for (std::int64_t chat : chats) {
            open(chat);
            close();
        }
    }
    void close() {
        pageStack().pop();
        ASSERT_TRUE(iterateUntil([] { return !EntityManager::instance().currentChatId; }));
    }
    static void send(ChatViewController& screen, const std::string& text) {
        screen.composer().setText(text);
        spawn(screen._sendMessage());
        ASSERT_TRUE(iterateUntil([&] { return !screen.sendingInProgress(); }, kWaitMs));
        EXPECT_EQ(screen.composer().text(), "") << text;
    }
    static MessagePtr rowMessage(ChatViewController& screen, std::size_t index) {
        const auto& rows = screen.messageList().rows();
        if (index >= rows.size()) return nullptr;
        return std::const_pointer_cast<Message>(std::dynamic_pointer_cast<const Message>(rows[index]));
    }
    static ChatItemView* bubble(ChatViewController& screen, std::size_t index) {
        auto* row = dynamic_cast<Gtk::Bin*>(screen.messageList().viewAt(index));
        return row ? dynamic_cast<ChatItemView*>(row->get_child()) : nullptr;
    }
    // The user's own texts in the chat on the service, oldest first.
    std::vector<std::string> ownTextsOnService(std::int64_t chatId) {
        auto answer =
            control().act(demo_, "GET", "/conversations/" + std::to_string(chatId) + "/messages", {{"limit", "50"}});
        std::vector<std::string> texts;
        for (const auto& m : answer["messages"])
            if (m.value("senderID", std::int64_t(0)) == demo_) texts.push_back(m.value("text", ""));
        return texts;
    }
    // Rows that show `text`: the waiting copy and the sent one count alike.
    static std::size_t shownTimes(ChatViewController& screen, const std::string& text) {
        std::size_t shown = 0;
        for (std::size_t i = 0; i < screen.messageList().rows().size(); ++i)
            if (MessagePtr m = rowMessage(screen, i); m && m->text == text) ++shown;
        return shown;
    }
    std::int64_t demo_ = 0;
};

TEST_F(OutboxTest, OfflineMessagesWaitThenGoOutInOrderPerChat) {
    start();
    auto& outbox = OutboxManager::instance();
    const auto chats = writableChats(3);
    // Done before going offline, because open() waits for rows and these chats must already have
    // some.
    visit(chats);
    goOffline();
    for (std::size_t i = 0; i < chats.size(); ++i) {
        ChatViewController& screen = open(chats[i]);
        const std::string one = "chat " + std::to_string(i) + " one", two = "chat " + std::to_string(i) + " two";
        send(screen, one);
        send(screen, two);
        // Shown at once at the newest end, in the order written, marked as waiting.
        ASSERT_TRUE(rowMessage(screen, 0) && OutboxManager::isQueued(*rowMessage(screen, 0)));
        // The newest message is at index 0, so the second text comes first and the first one sits
        // at index 1.
        EXPECT_EQ(rowMessage(screen, 0)->text, two);
        EXPECT_EQ(rowMessage(screen, 1)->text, one);
        ASSERT_NE(bubble(screen, 0), nullptr);
        EXPECT_EQ(bubble(screen, 0)->timeLabel().get_text(), "Waiting to send");
        EXPECT_NE(bubble(screen, 0)->spokenText().find("Waiting to send"), std::string::npos);
        EXPECT_EQ(rowSubText(*ChatManager::instance().getById(chats[i])).text, "Waiting to send: " + two);
        // Only the first chat gets this third message. It is deleted again, so it must appear
        // neither in the count nor on the service.
        if (i == 0) {
            // One more, taken back before it could go.
            send(screen, "never sent");
            MessagePtr queued = rowMessage(screen, 0);
            screen._showMessagePopupMenu(10, 10, queued);
            using Entries = std::vector<std::pair<std::string, bool>>;
            EXPECT_EQ(screen.messageMenuEntries(), (Entries{{"Send now", true}, {"Edit", true}, {"Delete", true}}));
            screen.chooseMessageMenuEntry("delete");
            ASSERT_TRUE(iterateUntil([&] { return rowMessage(screen, 0)->text == two; }));
        }
        // The last chat stays open, because the end of the test checks how its waiting rows turn
        // into sent ones.
        if (i + 1 < chats.size()) close();
    }
    // Three chats with two messages each make 6; the deleted one no longer counts.
    EXPECT_EQ(outbox.count(), 6u);
    // Builds a fresh bubble from a message still in the queue for each language, so this has to
    // happen before going online.
    for (auto [language, text] : {std::pair{"en", "Waiting to send"}, {"de", "Wird gesendet, sobald verbunden"}}) {
        setInterfaceLanguageForTesting(language);
        ChatItemView view(outbox.messages(chats[0]).front(), true, false);
        EXPECT_EQ(view.timeLabel().get_text(), text);
    }
    setInterfaceLanguageForTesting("en");

    goOnline();
    ASSERT_TRUE(iterateUntil([&] { return outbox.count() == 0; }, kWaitMs)) << outbox.count();
    for (std::size_t i = 0; i < chats.size(); ++i) {
        auto texts = ownTextsOnService(chats[i]);
        ASSERT_GE(texts.size(), 2u);
        // The chats may hold earlier texts of the user, so only the last two are compared, in the
        // order they were written.
        EXPECT_EQ(
            std::vector<std::string>(texts.end() - 2, texts.end()),
            (std::vector<std::string>{"chat " + std::to_string(i) + " one", "chat " + std::to_string(i) + " two"}));
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "never sent"), 0);
    }
    // The open chat shows the sent copies where the waiting ones were.
    auto& screen = *dynamic_cast<ChatViewController*>(pageStack().top());
    // A positive id marks the copy stored by the service, which tells it from the waiting one with
    // the same text.
    ASSERT_TRUE(iterateUntil([&] {
        MessagePtr newest = rowMessage(screen, 0);
        return newest && newest->id() > 0 && newest->text == "chat 2 two";
    }));
    // A waiting copy left beside the sent one would push this text off index 1.
    EXPECT_EQ(rowMessage(screen, 1)->text, "chat 2 one");
    EXPECT_GT(rowMessage(screen, 1)->id(), 0);
}

TEST_F(OutboxTest, AnAnswerLostAfterTheServiceStoredItLeavesExactlyOneCopy) {
    start();
    auto& outbox = OutboxManager::instance();
    const std::int64_t chatId = writableChats(1).front();
    ChatViewController& screen = open(chatId);
    // Each fault spoils the answer in a different way, and its name goes into the text, so the
    // copies of one pass cannot be mistaken for those of another.
    for (auto kind :
         {sandbox::FaultKind::dropConnection, sandbox::FaultKind::closeMidBody, sandbox::FaultKind::malformedJson}) {
        const std::string text = std::string("only once after ") + sandbox::faultKindName(kind);
        sandbox::FaultSpec fault;
        fault.kind = kind;
        // Limited to posting messages, whatever the conversation, so that other requests such as
        // reading the chat are left alone.
        fault.method = "POST";
        fault.path = "/conversations/*/messages";
        control().injectFault(fault);
        send(screen, text);
        ASSERT_TRUE(iterateUntil([&] { return outbox.count() == 0; }, kWaitMs)) << text;
        auto texts = ownTextsOnService(chatId);
        // The client could not know that its first attempt was stored; the count of 1 shows that
        // trying again added no second copy.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
        ASSERT_TRUE(iterateUntil([&] {
            MessagePtr newest = rowMessage(screen, 0);
            return newest && newest->id() > 0 && newest->text == text;
        })) << text;
        // Counts over all rows, as a leftover waiting copy could sit anywhere in the chat, not
        // only at the newest end.
        std::size_t shown = 0;
        for (std::size_t i = 0; i < screen.messageList().rows().size(); ++i)
            if (MessagePtr m = rowMessage(screen, i); m && m->text == text) ++shown;
        EXPECT_EQ(shown, 1u) << text;
    }
}

// A send whose answer stops halfway and stays open: the composer is free at
// once (the next message goes into the outbox behind it), the message shows
// once all along, and the service has it once, whether the answer's time
// limit and the copy check settle it or a fetch brings the service's copy
// before the answer ends.
TEST_F(OutboxTest, AnAnswerThatStallsMidBodyLeavesTheComposerFreeAndOneCopyShownOnce) {
    start();
    // Only the screen and the outbox fetch: the polling would bring the copy at a time of its own.
    UpdateManager::instance().stopForegroundUpdates();
    auto& outbox = OutboxManager::instance();
    const std::int64_t chatId = writableChats(1).front();
    ChatViewController& screen = open(chatId);
    struct Case {
        const char* text;
        const char* next;   // typed and sent while the first one's answer stalls
        unsigned answerMs;  // the whole answer's time limit
        bool fetch;         // the chat's newer messages are fetched while the answer stalls
    } cases[] = {
        {"Antwort hängt, Zeitlimit", "gleich danach", 1500, false},
        // The limit is never reached here: the fetch settles it.
        {"Antwort hängt, Abruf", nullptr, 600000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Request::setTimeoutsForTesting(5000, 40000, c.answerMs);
        sandbox::FaultSpec stall;
        stall.kind = sandbox::FaultKind::stallMidBody;
        stall.method = "POST";
        stall.path = "/conversations/*/messages";
        control().injectFault(stall);
        const MessagePtr before = MessageManager::instance().getAllMessagesOrdered(chatId).front();
        screen.composer().setText(c.text);
        spawn(screen._sendMessage());
        // Free at once: empty, with its buttons, the message in the chat as being sent.
        EXPECT_EQ(screen.composer().text(), "");
        EXPECT_TRUE(screen.composer().sendButton().get_visible());
        EXPECT_TRUE(screen.composer().attachButton().is_sensitive());
        ASSERT_TRUE(rowMessage(screen, 0) && OutboxManager::isQueued(*rowMessage(screen, 0)));
        EXPECT_EQ(rowMessage(screen, 0)->text, c.text);
        ASSERT_NE(bubble(screen, 0), nullptr);
        EXPECT_EQ(bubble(screen, 0)->timeLabel().get_text(), "Sending");
        if (c.next) {
            screen.composer().setText(c.next);
            spawn(screen._sendMessage());
            EXPECT_EQ(screen.composer().text(), "");
            EXPECT_EQ(rowMessage(screen, 0)->text, c.next);
            EXPECT_EQ(rowMessage(screen, 1)->text, c.text);
        }
        // The service took it; its answer hangs.
        ASSERT_TRUE(iterateUntil(
            [&] {
                auto texts = ownTextsOnService(chatId);
                return std::count(texts.begin(), texts.end(), c.text) == 1;
            },
            kWaitMs));
        if (c.fetch) {
            MessageManager::FetchOptions newer;
            newer.newerThanId = before->id();
            newer.newerThanTimestamp = std::to_string(before->sentTimestamp.value_or(0));
            spawn(MessageManager::instance().fetchMessages(chatId, newer));
        }
        std::size_t mostShown = 0;
        ASSERT_TRUE(iterateUntil(
            [&] {
                mostShown = std::max({mostShown, shownTimes(screen, c.text), c.next ? shownTimes(screen, c.next) : 0});
                return outbox.count() == 0 && !screen.sendingInProgress();
            },
            kWaitMs))
            << outbox.count();
        // Seen in the fetch while the request still waits for the rest of its answer.
        if (c.fetch) {
            EXPECT_TRUE(outbox.sendingForTesting());
        }
        EXPECT_EQ(mostShown, 1u);
        auto texts = ownTextsOnService(chatId);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), c.text), 1);
        if (c.next) {
            ASSERT_GE(texts.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
                      (std::vector<std::string>{c.text, c.next}));
        }
        ASSERT_TRUE(iterateUntil([&] { return shownTimes(screen, c.text) == 1; }));
        EXPECT_FALSE(OutboxManager::isQueued(*rowMessage(screen, c.next ? 1 : 0)));
        EXPECT_EQ(rowMessage(screen, c.next ? 1 : 0)->text, c.text);
    }
}

TEST_F(OutboxTest, ARefusedMessageStaysNotSentAndOtherChatsStillGo) {
    start();
    auto& outbox = OutboxManager::instance();
    const auto chats = writableChats(2);
    visit(chats);
    goOffline();
    // Queued before the message that will be refused, in another chat; it must get through
    // although that one stays behind.
    send(open(chats[1]), "other chat goes");
    close();
    ChatViewController& screen = open(chats[0]);
    // A reply to a message that is taken back before the reply reaches the service.
    MessagePtr quoted;
    // Finds the newest row with an id from the service, passing over rows that are not messages.
    for (std::size_t i = 0; !quoted && i < screen.messageList().rows().size(); ++i)
        if (MessagePtr m = rowMessage(screen, i); m && m->id() > 0) quoted = m;
    ASSERT_NE(quoted, nullptr);
    screen._showMessagePopupMenu(10, 10, quoted);
    screen.chooseMessageMenuEntry("quoteMessage");
    send(screen, "reply to a message taken back");
    // Deleted through control() while the client is offline, so the queued reply still points to a
    // message that no longer exists on the service.
    ASSERT_TRUE(control().deleteMessage(quoted->id()));

    goOnline();
    ASSERT_TRUE(iterateUntil(
        [&] {
            // Waits until exactly one message is left and it is marked as refused, not merely
            // waiting for another try. The check for empty protects the front() after it.
            auto waiting = outbox.messages(chats[0]);
            return outbox.count() == 1 && !waiting.empty() &&
                   outbox.entry(OutboxManager::entryIdOf(*waiting.front()))->state == OutboxState::refused;
        },
        kWaitMs));
    auto texts = ownTextsOnService(chats[1]);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "other chat goes"), 1);
    // The bubble may follow the outbox a little later, so it is waited for. Only the beginning is
    // compared, since a reason follows it.
    ASSERT_TRUE(iterateUntil([&] {
        ChatItemView* newest = bubble(screen, 0);
        return newest && newest->timeLabel().get_text().rfind("Not sent: ", 0) == 0;
    })) << bubble(screen, 0)->timeLabel().get_text();
    EXPECT_EQ(rowSubText(*ChatManager::instance().getById(chats[0])).text, "Not sent: reply to a message taken back");
    screen._showMessagePopupMenu(10, 10, rowMessage(screen, 0));
    using Entries = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(screen.messageMenuEntries(), (Entries{{"Send now", true}, {"Edit", true}, {"Delete", true}}));
    screen.chooseMessageMenuEntry("edit");
    EXPECT_EQ(screen.composer().text(), "reply to a message taken back");
    // Editing moves the text back into the composer and takes the message out of the queue, so it
    // cannot also go out in its old form.
    EXPECT_EQ(outbox.count(), 0u);
    ASSERT_TRUE(iterateUntil([&] { return rowMessage(screen, 0) && rowMessage(screen, 0)->id() > 0; }));
}

// A message the account's file cannot take stays in the composer, which says
// why: a full disk (the file may not grow, on both its connections, and the
// message needs more room than the file has free), a file that cannot be
// written, files too large to keep. Once the file can be written, Send queues it.
TEST_F(OutboxTest, AMessageTheStoreCannotKeepStaysInTheComposerWhichSaysWhy) {
    start();
    auto& outbox = OutboxManager::instance();
    const std::int64_t chatId = writableChats(1).front();
    ChatViewController& screen = open(chatId);
    ASSERT_NE(outbox.storeForTesting(), nullptr);
    const std::string path = accountStore()->path();
    auto roomNeeded = [&] {
        SQLite::Database db(path, SQLite::OPEN_READONLY, test::kStoreBusyTimeoutMs);
        return static_cast<std::size_t>(db.execAndGet("PRAGMA freelist_count").getInt64() + 256) *
               static_cast<std::size_t>(db.execAndGet("PRAGMA page_size").getInt64());
    };
    auto attach = [&](std::size_t bytes) {
        const std::string file = test::tempRoot() + "/outbox-attachment.bin";
        const std::string data(bytes, 'k');
        ASSERT_TRUE(g_file_set_contents(file.c_str(), data.data(), gssize(data.size()), nullptr));
        screen.fileSelectManager().droppedFiles({file});
        ASSERT_TRUE(iterateUntil([&] { return screen.fileSelectManager().hasSelectedFiles(); }));
    };
    enum class Fault { diskFull, readOnly, filesTooLarge };
    auto apply = [&](Fault fault, bool on) {
        if (fault == Fault::diskFull) {
            // The page counts are the files' own: nothing beyond what is used now.
            outbox.storeForTesting()->limitPagesForTesting(on ? 1 : 1 << 30);
            accountStore()->limitPagesForTesting(on ? 1 : 1 << 30);
        }
        if (fault == Fault::readOnly) outbox.storeForTesting()->setReadOnlyForTesting(on);
    };
    struct Case {
        bool online;  // the answer is lost after the service stored it
        Fault fault;
        const char* language;
        const char* said;
    } cases[] = {
        {true, Fault::diskFull, "en", "Not enough disk space: the message was not saved"},
        {false, Fault::diskFull, "en", "Not enough disk space: the message was not saved"},
        {false, Fault::diskFull, "de", "Nicht genügend Speicherplatz: Die Nachricht wurde nicht gespeichert"},
        {false, Fault::readOnly, "en", "The message could not be saved"},
        {false, Fault::readOnly, "de", "Die Nachricht konnte nicht gespeichert werden"},
        {false, Fault::filesTooLarge, "en", "The files are too large to keep until they can be sent"},
        {false, Fault::filesTooLarge, "de", "Die Dateien sind zu groß, um sie bis zum Senden aufzubewahren"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        setInterfaceLanguageForTesting(c.language);
        if (c.online) {
            sandbox::FaultSpec lost;
            lost.kind = sandbox::FaultKind::dropConnection;
            lost.method = "POST";
            lost.path = "/conversations/*/messages";
            control().injectFault(lost);
        } else {
            goOffline();
        }
        attach(c.fault == Fault::filesTooLarge ? OutboxManager::maxFileBytes + 1 : roomNeeded());
        const std::string text = std::string("kept in the composer: ") + c.said;
        screen.composer().setText(text);
        apply(c.fault, true);
        spawn(screen._sendMessage());
        ASSERT_TRUE(iterateUntil([&] { return !screen.sendingInProgress(); }, kWaitMs));
        apply(c.fault, false);
        EXPECT_EQ(screen.composer().text(), text);
        EXPECT_TRUE(screen.fileSelectManager().hasSelectedFiles());
        EXPECT_TRUE(screen.composer().problemShown());
        EXPECT_EQ(screen.composer().problemText(), c.said);
        EXPECT_EQ(outbox.count(), 0u);
        screen._clearFileSelection();
    }
    setInterfaceLanguageForTesting("en");

    // The file can be written again: the same Send queues it, and the line goes.
    attach(64 << 10);
    send(screen, "queued at last");
    EXPECT_FALSE(screen.composer().problemShown());
    EXPECT_EQ(outbox.count(), 1u);
    EXPECT_FALSE(screen.fileSelectManager().hasSelectedFiles());
}

TEST_F(OutboxTest, SigningOutWithUnsentMessagesAsksFirstThenDeletesThem) {
    struct Case {
        const char* language;
        std::size_t count;
        const char* text;
    } cases[] = {
        {"en", 1, "1 message has not been sent yet"},
        {"en", 2, "2 messages have not been sent yet"},
        {"de", 1, "1 Nachricht wurde noch nicht gesendet"},
        {"de", 3, "3 Nachrichten wurden noch nicht gesendet"},
    };
    // Checks singular and plural in both languages; this needs only the text function, so it runs
    // before the window is opened.
    for (const Case& c : cases) {
        setInterfaceLanguageForTesting(c.language);
        EXPECT_EQ(unsentMessagesText(c.count), c.text);
    }
    setInterfaceLanguageForTesting("en");

    start();
    auto& outbox = OutboxManager::instance();
    // A chat the service does not know: refused, and kept.
    for (const char* text : {"first", "second"}) {
        // Queued directly, without a chat screen, since there is no chat with this id to open.
        OutboxManager::Draft draft;
        draft.chatId = 987654;
        draft.text = text;
        ASSERT_TRUE(outbox.enqueue(draft));
    }
    ASSERT_NE(accountStore(), nullptr);
    // The path is copied now, because signing out is expected to remove the file and the test
    // looks for it afterwards.
    const std::string file = accountStore()->path();
    // Walks the open dialog with a list of widgets still to visit. Without a dialog the only entry
    // is null, which is skipped, and the result is empty.
    auto buttons = [&] {
        std::vector<Gtk::Button*> found;
        std::vector<Gtk::Widget*> todo{pageStack().modal()};
        while (!todo.empty()) {
            Gtk::Widget* w = todo.back();
            todo.pop_back();
            if (!w) continue;
            if (auto* b = dynamic_cast<Gtk::Button*>(w)) found.push_back(b);
            if (auto* c = dynamic_cast<Gtk::Container*>(w))
                for (Gtk::Widget* child : c->get_children()) todo.push_back(child);
        }
        return found;
    };
    auto press = [&](const std::string& label) {
        // Returns right after the click, because it may close the dialog and with it the buttons
        // still in the list. The comma makes the lambda return true; false means no button had
        // that label.
        for (Gtk::Button* b : buttons())
            if (b->get_label() == label) return b->clicked(), true;
        return false;
    };
    // Goes to the settings tab, presses the sign-out button and reports whether a dialog appeared.
    auto ask = [&] {
        mainScreen().showTab(3);
        mainScreen().settings()->row("logout")->action()->clicked();
        return iterateUntil([&] { return pageStack().modal() != nullptr; });
    };
    ASSERT_TRUE(ask());
    ASSERT_TRUE(press("Cancel"));
    ASSERT_TRUE(iterateUntil([&] { return pageStack().modal() == nullptr; }));
    // Cancelling must leave both messages queued and the account's file in place.
    EXPECT_EQ(outbox.count(), 2u);
    EXPECT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));

    ASSERT_TRUE(ask());
    ASSERT_TRUE(press("Sign out anyway"));
    // Only the confirmed sign-out leads to the login screen; by then the queue is empty and the
    // account's file is deleted.
    ASSERT_TRUE(iterateUntil([&] { return mainScreen().showsLogin(); }, kWaitMs));
    EXPECT_EQ(outbox.count(), 0u);
    EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
