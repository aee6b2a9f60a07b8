// The conversation screen against the in-process sandbox: opening, sending,
// menus, drafts, failures, and pictures of a group chat.
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/radiobutton.h>

#include <algorithm>

#include "Core/Clock.h"
#include "Entities/ListAction.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "Net/ServiceConfig.h"
#include "Platform/Platform.h"
#include "SandboxChatSupport.h"
#include "Server.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "Store/LocalStore.h"
#include "ViewControllers/ChatRows.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/Screens.h"
#include "Views/Accessibility.h"
#include "Views/ChatItemView.h"
#include "Views/ListItemView.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"
#include "X11Programs.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

using namespace korvel;

namespace {

class ChatScreenTest : public test::SandboxChatTest {
protected:
    void SetUp() override {
        test::SandboxChatTest::SetUp();
        startSandbox("sandbox-ui", 2);
    }

    void start(const std::string& theme = "korvelLight") {
        setLook(theme, "100");
        openWindow();
        acceptFileDrops();
        waitForTabs();
        AppStateManager::instance().setActive(true);
    }
    ChatPtr chatNamed(const std::string& name) {
        for (const auto& chat : ChatManager::instance().updateOrderedEntities())
            if (chat->name == name) return chat;
        ADD_FAILURE() << "no chat " << name;
        return std::make_shared<Chat>();
    }
    ChatViewController& open(std::int64_t chatId, ChatPtr chat = nullptr) {
        pageStack().push(screenFactories().chat(chatId, std::move(chat)));
        auto* screen = dynamic_cast<ChatViewController*>(pageStack().top());
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    // Opens the group and waits for its first messages.
    ChatViewController& openGroup() {
        ChatPtr group = chatNamed("Disposition Nord");
        ChatViewController& screen = open(group->id());
        EXPECT_TRUE(test::iterateUntil([&] { return !screen.messageList().rows().empty(); }));
        return screen;
    }
    // Closes the top page and waits until it is gone (it clears the open chat).
    void close() {
        pageStack().pop();
        ASSERT_TRUE(test::iterateUntil([] { return !EntityManager::instance().currentChatId; }));
        // The page tells the chat list from an idle callback: one queued after
        // it at the same priority runs after it, however loaded the machine.
        bool flushed = false;
        Glib::signal_idle().connect_once([&] { flushed = true; });
        ASSERT_TRUE(test::iterateUntil([&] { return flushed; }));
    }
    std::string writeFile(const std::string& name, const std::string& content) {
        std::string path = test::tempRoot() + "/" + name;
        g_file_set_contents(path.c_str(), content.data(), gssize(content.size()), nullptr);
        return path;
    }
    static bool sent(ChatViewController& screen) {
        return test::iterateUntil([&] { return !screen.sendingInProgress(); });
    }
};

TEST_F(ChatScreenTest, OpeningFetchesTheNewestPageOrEverythingNewerThanTheCache) {
    start();
    ChatPtr group = chatNamed("Disposition Nord");
    auto& store = MessageManager::instance();
    {
        // Nothing cached: the newest page, newest at the bottom, with the title bar filled in.
        ChatViewController& screen = openGroup();
        EXPECT_EQ(screen.titleLabel().get_text(), "Disposition Nord");
        EXPECT_EQ(screen.subtitleLabel().get_text(), std::to_string(group->userIDs.size()) + " member");
        EXPECT_LE(store.getAllMessagesOrdered(group->id()).size(), 20u);
        EXPECT_TRUE(screen.groupMenuButton().get_visible());
        // Rows run from newest to oldest, so front() is the bottom row on screen and back() the
        // topmost. The cast also proves that the bottom row is a message and not a day label.
        auto* newest = dynamic_cast<const Message*>(screen.messageList().rows().front().get());
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(newest->id(), store.getAllMessagesOrdered(group->id()).front()->id());
        // The topmost row is the oldest day's label.
        EXPECT_NE(dynamic_cast<const Separator*>(screen.messageList().rows().back().get()), nullptr);
        close();
    }
    // Cached: everything newer than the oldest cached message, deletions included.
    const auto cached = store.getAllMessagesOrdered(group->id());
    // With at least three messages, index 1 is neither the newest nor the oldest, so the deleted
    // message lies inside the range that the next opening asks for.
    ASSERT_GE(cached.size(), 3u);
    const std::int64_t deleted = cached[1]->id();
    // Deleting and posting happen on the server while the chat is closed. The store still holds
    // the deleted message and lacks the new one until the client fetches again.
    ASSERT_TRUE(control().deleteMessage(deleted));
    const auto fresh = control().postMessage(control().userId("anna"), group->id(), "Neue Tour 21 ist online");
    ASSERT_NE(fresh, 0);
    ChatViewController& screen = open(group->id());
    // Only the new message is waited for. The deletion is checked straight afterwards, so it has
    // to be applied no later than the new message is stored.
    ASSERT_TRUE(test::iterateUntil([&] { return store.getMessage(group->id(), fresh) != nullptr; }));
    EXPECT_EQ(store.getMessage(group->id(), deleted), nullptr);
    EXPECT_EQ(screen.messageList().rows().front()->id(), fresh);
}

TEST_F(ChatScreenTest, SendsTextQuoteReactionAndFiles) {
    start();
    ChatViewController& screen = openGroup();
    const std::int64_t chatId = screen.chatId();
    auto& store = MessageManager::instance();
    MessagePtr quoted = store.getAllMessagesOrdered(chatId).front();

    // Reply through the message menu, then send text with the quote.
    screen._showMessagePopupMenu(10, 10, quoted);
    ASSERT_NE(screen.messageMenu(), nullptr);
    screen.chooseMessageMenuEntry("quoteMessage");
    EXPECT_EQ(screen.quoteId(), quoted->id());
    EXPECT_TRUE(screen.composer().quoteShown());
    screen.composer().setText("  Tour 14 ist angepasst \n");
    spawn(screen._sendMessage());
    EXPECT_TRUE(screen.sendingInProgress());
    EXPECT_FALSE(screen.composer().showsProgressIndicator());  // text only: no ring
    ASSERT_TRUE(sent(screen));
    MessagePtr mine = store.getAllMessagesOrdered(chatId).front();
    EXPECT_EQ(mine->text, "Tour 14 ist angepasst");
    ASSERT_NE(mine->quotedMessage, nullptr);
    EXPECT_EQ(mine->quotedMessage->id(), quoted->id());
    EXPECT_EQ(screen.composer().text(), "");
    EXPECT_FALSE(screen.quoteId());
    EXPECT_FALSE(screen.composer().quoteShown());
    EXPECT_EQ(screen.messageList().rows().front()->id(), mine->id());  // shown at once

    // A reaction: the menu closes, the reaction arrives with the follow-up fetch.
    screen._showMessagePopupMenu(10, 10, quoted);
    screen.chooseMessageMenuEntry("🎉");
    EXPECT_FALSE(screen.messageMenu()->get_visible());
    ASSERT_TRUE(test::iterateUntil([&] {
        for (const auto& [id, reaction] : store.getReactions(quoted->id()))
            if (reaction->text == "🎉") return true;
        return false;
    }));

    // Two dropped files without text: the ring replaces the buttons while they go.
    // (FileDropTest drags them from another program; here the drop target is told directly.)
    FileDropTarget* drops = platform::fileDropTarget();
    ASSERT_NE(drops, nullptr);
    std::vector<std::string> paths = {writeFile("tourplan.txt", "Tour 14: Kaltenkirchen"),
                                      writeFile("rampen.csv", "Rampe;Frei\n3;14:00\n")};
    drops->dragEntered();
    EXPECT_EQ(screen.composer().attachIcon().icon(), Icon::openFile);
    drops->filesDropped(paths);
    EXPECT_EQ(screen.composer().attachIcon().icon(), Icon::attach);
    ASSERT_TRUE(test::iterateUntil([&] { return screen.composer().filesShown(); }));
    EXPECT_EQ(screen.composer().filesText(), "2 file attachments");
    spawn(screen._sendMessage());
    EXPECT_TRUE(screen.composer().showsProgressIndicator());
    EXPECT_TRUE(screen.composer().progressRing().running());
    EXPECT_FALSE(screen.composer().attachButton().get_visible());
    ASSERT_TRUE(sent(screen));
    EXPECT_FALSE(screen.composer().showsProgressIndicator());
    EXPECT_FALSE(screen.composer().filesShown());
    MessagePtr files = store.getAllMessagesOrdered(chatId).front();
    EXPECT_EQ(files->text, "");
    ASSERT_EQ(files->attachments.size(), 2u);
    EXPECT_EQ(files->attachments[0].filename, "tourplan.txt");
}

TEST_F(ChatScreenTest, FailedSendKeepsTextQuoteAndFiles) {
    start();
    ChatViewController& screen = openGroup();
    MessagePtr quoted = MessageManager::instance().getAllMessagesOrdered(screen.chatId()).front();
    screen._showMessagePopupMenu(5, 5, quoted);
    screen.chooseMessageMenuEntry("quoteMessage");
    screen.fileSelectManager().droppedFiles({writeFile("liste.txt", "eins")});
    ASSERT_TRUE(test::iterateUntil([&] { return screen.fileSelectManager().hasSelectedFiles(); }));
    screen.composer().setText("Bitte noch einmal");
    // The service refuses it (the quoted message is gone); an answer that is
    // merely lost sends the message through the outbox instead.
    ASSERT_TRUE(control().deleteMessage(quoted->id()));
    spawn(screen._sendMessage());
    ASSERT_TRUE(sent(screen));
    EXPECT_EQ(screen.composer().text(), "Bitte noch einmal");
    EXPECT_EQ(screen.quoteId(), quoted->id());
    EXPECT_TRUE(screen.composer().quoteShown());
    EXPECT_TRUE(screen.fileSelectManager().hasSelectedFiles());
    EXPECT_EQ(screen.composer().filesText(), "liste.txt");
    EXPECT_EQ(screen.composer().problemText(),
              "Not sent: quoteID " + std::to_string(quoted->id()) + " is not a message of this chat");
    EXPECT_TRUE(screen.composer().problemShown());
}

TEST_F(ChatScreenTest, DraftIsKeptAcrossClosingAndTheChatListIsToldNextTurn) {
    start();
    ChatPtr group = chatNamed("Disposition Nord");
    // Only the pages may tell the list here: no polling answer lands meanwhile.
    UpdateManager::instance().stopForegroundUpdates();
    // Stopping the updates does not end a request already under way, so its answer is awaited
    // before counting starts.
    ASSERT_TRUE(test::iterateUntil([] { return !UpdateManager::instance().busy(); }));
    int published = 0;
    // Declared after the counter that its callback changes, so it is destroyed before it.
    ListenerRegistration listen;
    listen.listen(NotifierEvent::chatsUpdated, [&] { ++published; });
    {
        ChatViewController& screen = openGroup();
        screen.composer().setText("Entwurf für morgen");
        // Opening the chat and loading its messages may notify too. Resetting here leaves just
        // what closing causes.
        published = 0;
        close();
    }
    EXPECT_EQ(MessageManager::instance().getMessageDraft(group->id()), "Entwurf für morgen");
    // No further wait is needed: close() returns after the page's idle callback has run, so its
    // notification is already counted.
    EXPECT_GE(published, 1);
    {
        ChatViewController& screen = open(group->id());
        EXPECT_EQ(screen.composer().text(), "Entwurf für morgen");
        published = 0;
        close();  // the same draft again: nothing to tell
        EXPECT_EQ(published, 0);
    }
    {
        ChatViewController& screen = open(group->id());
        // Closing with an empty composer must remove the stored draft, not keep the previous one.
        screen.composer().setText("");
        close();
        EXPECT_EQ(MessageManager::instance().getMessageDraft(group->id()), "");
    }
}

// What the user types is on disk about a second later, with the page still
// open (as if the process were killed now), and a restart brings it back in the
// chat list and the composer, with its quote, beside the chat's kept messages.
TEST_F(ChatScreenTest, DraftWithItsQuoteIsOnDiskWithinASecondAndSurvivesARestart) {
    start();
    ChatPtr group = chatNamed("Disposition Nord");
    MessagePtr quoted;
    {
        ChatViewController& screen = openGroup();
        quoted = MessageManager::instance().getAllMessagesOrdered(group->id()).front();
        screen._showMessagePopupMenu(10, 10, quoted);
        screen.chooseMessageMenuEntry("quoteMessage");
        // Inserted through the text buffer, as typed characters are, instead of through setText(),
        // so the draft has to be picked up from the field's own change.
        screen.composer().textField().get_buffer()->insert_at_cursor("Bis morgen, Tour 14");
        // Written after a pause in typing, without closing the page.
        LocalStore onDisk(ServiceConfig::current().host, "demo");
        // Read through a second store object on the same host and account, so the check sees what
        // was written to disk and not what the running client holds in memory.
        std::optional<StoredDraft> draft;
        // The result is not asserted here. After a timeout draft keeps the last state read, and
        // the checks below then show whether the draft, its text or its quote was missing.
        test::iterateUntil([&] {
            draft = onDisk.draft(group->id());
            return draft && draft->text == "Bis morgen, Tour 14";
        });
        ASSERT_TRUE(draft.has_value());
        EXPECT_EQ(draft->text, "Bis morgen, Tour 14");
        ASSERT_TRUE(draft->quotedMessage.has_value());
        // The quote is stored as JSON text. A missing id reads as 0, which matches no real
        // message, so the comparison fails instead of throwing.
        EXPECT_EQ(nlohmann::json::parse(*draft->quotedMessage).value("id", std::int64_t(0)), quoted->id());
    }
    // A new process: nothing in memory, the same files.
    closeWindow();
    // The sandbox server keeps running through all this; just the client's window, open cache and
    // memory are dropped. Whatever shows up after the second start() comes from disk or from the
    // server.
    LocalCache::close();
    MessageManager::instance().clearAll();
    start();
    ListItemView row(chatNamed("Disposition Nord"));
    EXPECT_EQ(row.subText(), "Draft: Bis morgen, Tour 14");
    // No wait follows the opening, so the rows, the text and the quote checked below have to come
    // from local data and not from an answer of the server.
    ChatViewController& screen = open(group->id());
    // The kept messages show before the fetch of newer ones answers.
    EXPECT_FALSE(screen.messageList().rows().empty());
    EXPECT_EQ(screen.composer().text(), "Bis morgen, Tour 14");
    EXPECT_EQ(screen.quoteId(), quoted->id());
    EXPECT_TRUE(screen.composer().quoteShown());
    EXPECT_EQ(screen.composer().quoteText(), quoted->mainText());
}

TEST_F(ChatScreenTest, GroupMenuLeavesAndDeletesOnlyWhenTheServiceAgrees) {
    start();
    struct Case {
        const char* group;
        const char* entry;
        const char* label;
        const char* faultPath;  // none: the service agrees
    };
    const Case cases[] = {
        {"Mittagessen 🍝", "leaveGroup", "Leave group", "/conversations/*/users"},
        {"Disposition Nord", "leaveGroup", "Leave group", nullptr},
        {"IT & Scanner", "deleteGroup", "Delete group", "/conversations/*"},
        {"Project Fjord", "deleteGroup", "Delete group", nullptr},
    };
    std::function<Gtk::Button*(Gtk::Widget&, const std::string&)> find = [&](Gtk::Widget& w, const std::string& text) {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w))
            if (b->get_label() == text) return b;
        if (auto* container = dynamic_cast<Gtk::Container*>(&w))
            for (Gtk::Widget* child : container->get_children())
                if (Gtk::Button* found = find(*child, text)) return found;
        return static_cast<Gtk::Button*>(nullptr);
    };
    int removals = 0;  // removal requests the service received
    sandbox_->server().setCallObserver([&](const std::string& method, const std::string&) {
        if (method == "DELETE") ++removals;
    });
    struct Unobserve {
        sandbox::Server& server;
        ~Unobserve() { server.setCallObserver(nullptr); }
    } unobserve{sandbox_->server()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        removals = 0;
        ChatPtr group = chatNamed(c.group);
        ChatViewController& screen = open(group->id());
        screen.openGroupMenu();
        auto entries = screen.groupMenuEntries();
        ASSERT_FALSE(entries.empty());
        ASSERT_GE(entries.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 3),
                  (std::vector<std::string>{"All messages", "Only mentions and quotes", "Nothing"}));
        EXPECT_NE(std::find(entries.begin(), entries.end(), c.label), entries.end());
        screen.chooseGroupMenuEntry(c.entry);
        ASSERT_TRUE(test::iterateUntil([&] { return pageStack().modal() != nullptr; }));
        if (c.faultPath) control().injectFault({sandbox::FaultKind::malformedJson, "DELETE", c.faultPath, 1, 0});
        Gtk::Button* ok = find(*pageStack().modal(), "OK");
        ASSERT_NE(ok, nullptr);
        ok->clicked();
        if (c.faultPath) {
            // The dialog stays, the chat too; cancel closes only the dialog.
            ASSERT_TRUE(test::iterateUntil([&] { return removals > 0; }));
            test::iterateFor(300);  // the refusal's way back; nothing may change when it lands
            ASSERT_NE(pageStack().modal(), nullptr);
            EXPECT_EQ(pageStack().depth(), 2u);
            find(*pageStack().modal(), "Cancel")->clicked();
            ASSERT_TRUE(test::iterateUntil([&] { return !pageStack().modal(); }));
            EXPECT_EQ(pageStack().depth(), 2u);
            close();
        } else {
            ASSERT_TRUE(test::iterateUntil([&] { return pageStack().depth() == 1 && !pageStack().modal(); }));
            ASSERT_TRUE(test::iterateUntil([] { return !EntityManager::instance().currentChatId; }));
        }
    }
}

// A confirmation belongs to its chat: closing the chat (as a desktop
// notification's click does) closes the dialog, and its OK answers nothing.
TEST_F(ChatScreenTest, ClosingTheChatClosesItsConfirmation) {
    start();
    ChatPtr group = chatNamed("Disposition Nord");
    ChatViewController& screen = openGroup();
    screen.openGroupMenu();
    screen.chooseGroupMenuEntry("leaveGroup");
    ASSERT_TRUE(test::iterateUntil([&] { return pageStack().modal() != nullptr; }));
    std::function<Gtk::Button*(Gtk::Widget&)> findOk = [&](Gtk::Widget& w) {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w))
            if (b->get_label() == "OK") return b;
        if (auto* container = dynamic_cast<Gtk::Container*>(&w))
            for (Gtk::Widget* child : container->get_children())
                if (Gtk::Button* found = findOk(*child)) return found;
        return static_cast<Gtk::Button*>(nullptr);
    };
    // Looked up while the dialog is open, because the click further down comes after the dialog
    // has left the page stack.
    Gtk::Button* ok = findOk(*pageStack().modal());
    ASSERT_NE(ok, nullptr);

    // Going to a tab closes the chat. The checks follow without a wait, so page and dialog must
    // both be gone when this call returns.
    NotifierManager::instance().showTab(1);
    EXPECT_EQ(pageStack().depth(), 1u);
    EXPECT_EQ(pageStack().modal(), nullptr);
    // A click that was already on its way reaches the closed dialog.
    ok->clicked();
    // There is no event to wait for when nothing should happen, so a fixed time passes before the
    // group is checked.
    test::iterateFor(500);  // time for a leave request, which must not be sent
    EXPECT_EQ(pageStack().modal(), nullptr);
    EXPECT_NE(ChatManager::instance().getById(group->id()), nullptr) << "the group was left";
}

// The composer strip stays between its smallest and largest height, whatever the text.
TEST_F(ChatScreenTest, ComposerStaysWithinItsHeights) {
    start();
    ChatViewController& screen = openGroup();
    const ATheme& theme = currentTheme();
    const int minHeight = px(theme.getElementSize(Elements::chatNewMessageMin));
    const int maxHeight = px(theme.getElementSize(Elements::chatNewMessageMax));
    // One line, two lines and twelve: for 12 the loop adds eleven more to the first. The text
    // grows well past a normal message to try the upper limit.
    for (int lines : {1, 2, 12}) {
        std::string text = "Zeile";
        for (int i = 1; i < lines; ++i) text += "\nZeile";
        screen.composer().setText(text);
        // The allocated height changes with layout, not with setText(), so it is read after the
        // next paint.
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(screen.gobj())));
        const int height = screen.composer().get_allocated_height();
        EXPECT_GE(height, minHeight) << lines << " lines";
        EXPECT_LE(height, maxHeight) << lines << " lines";
    }
    screen.composer().setText("");
}

TEST_F(ChatScreenTest, DirectChatWithDeletedUserHasNoComposerAndNoGroupMenu) {
    start();
    for (const auto& chat : ChatManager::instance().updateOrderedEntities()) {
        // Skips groups, chats without another user and chats whose user still exists. The first
        // match is checked and ends the test; if none is found the failure at the end is recorded,
        // so missing test data cannot pass unnoticed.
        if (chat->isGroup || !chat->getOtherUser() || !chat->getOtherUser()->isDeletedUser) continue;
        ChatViewController& screen = open(chat->id());
        EXPECT_EQ(screen.subtitleLabel().get_text(), "deleted user");
        EXPECT_FALSE(screen.groupMenuButton().get_visible());
        // is_visible() also takes the parents into account, so the field counts as hidden when the
        // whole composer is hidden around it.
        EXPECT_FALSE(screen.composer().textField().is_visible());
        close();
        return;
    }
    ADD_FAILURE() << "no chat with a deleted user";
}

// The group menu's alert level: one of three, the chosen one marked, kept
// on the service as its mute (screenshots of the open menu in both languages,
// light and dark).
TEST_F(ChatScreenTest, TheGroupMenuChoosesTheAlertLevel) {
    start();
    ChatPtr group = chatNamed("Disposition Nord");
    struct Case {
        const char* theme;
        const char* language;
        const char* entry;
        std::vector<std::string> labels;
        int marked;  // after the choice
        bool muted;
    } cases[] = {
        {"korvelLight", "en", "alertMentions", {"All messages", "Only mentions and quotes", "Nothing"}, 1, true},
        {"korvelDark", "de", "alertNothing", {"Alle Nachrichten", "Nur Erwähnungen und Zitate", "Nichts"}, 2, true},
        {"korvelDark", "en", "alertAll", {"All messages", "Only mentions and quotes", "Nothing"}, 0, false},
        {"korvelLight", "de", "alertMentions", {"Alle Nachrichten", "Nur Erwähnungen und Zitate", "Nichts"}, 1, true},
    };
    auto levels = [](ChatViewController& screen) {
        std::vector<Gtk::RadioButton*> found;
        auto* column = dynamic_cast<Gtk::Box*>(screen.groupMenu()->get_child());
        if (column)
            for (Gtk::Widget* child : column->get_children())
                if (auto* radio = dynamic_cast<Gtk::RadioButton*>(child)) found.push_back(radio);
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " " + c.language + " " + c.entry);
        setInterfaceLanguageForTesting(c.language);
        if (SettingsManager::getV("theme") != c.theme) {
            SettingsManager::instance().setValue("theme", c.theme);
            SettingsManager::instance().updateTheme();
            NotifierManager::instance().notifyListeners(NotifierEvent::themeChanged);
            // The window is built anew once the loop runs.
            test::drainPending();
        }
        ChatViewController& screen = open(group->id());
        ASSERT_TRUE(test::iterateUntil([&] { return !screen.messageList().rows().empty(); }));
        screen.openGroupMenu();
        auto radios = levels(screen);
        ASSERT_EQ(radios.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(radios[i]->get_label(), c.labels[i]);
        screen.chooseGroupMenuEntry(c.entry);
        ASSERT_TRUE(test::iterateUntil([&] {
            ChatPtr now = ChatManager::instance().getById(group->id());
            return now && now->notificationsEnabled != c.muted;
        }));
        screen.openGroupMenu();
        radios = levels(screen);
        ASSERT_EQ(radios.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(radios[std::size_t(i)]->get_active(), i == c.marked) << i;
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(screen.groupMenu()->gobj())));
        const std::string shot = test::screenshotDir() + "/group-menu-" +
                                 (std::string(c.theme) == "korvelDark" ? "dark-" : "light-") + c.language + ".png";
        test::commandOutput({"import", "-window", "root", shot});
        screen.groupMenu()->popdown();
        close();
    }
    setInterfaceLanguageForTesting("en");
}

// What a screen reader hears of a new message in the open chat, by the
// setting: in every chat, in direct chats only, or never.
TEST_F(ChatScreenTest, NewMessagesAreReadAloudAsTheSettingSays) {
    start();
    ChatPtr group = chatNamed("Disposition Nord"), direct = chatNamed("Anna Schmidt");
    // The window's announcer: a notification object whose name a reader speaks as it appears.
    std::function<Gtk::Label*(Gtk::Widget&)> announcer = [&](Gtk::Widget& w) -> Gtk::Label* {
        if (g_object_get_data(G_OBJECT(w.gobj()), "korvel-announcer")) return dynamic_cast<Gtk::Label*>(&w);
        if (auto* container = dynamic_cast<Gtk::Container*>(&w))
            for (Gtk::Widget* child : container->get_children())
                if (Gtk::Label* found = announcer(*child)) return found;
        return nullptr;
    };
    struct Case {
        const char* setting;  // none: never chosen
        bool inGroup, inDirect;
    } cases[] = {
        {nullptr, true, true},
        {"allChats", true, true},
        {"directChats", false, true},
        {"never", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "default");
        if (c.setting)
            SettingsManager::instance().setValue("readAloud", c.setting);
        else
            SettingsManager::instance().setValue("readAloud", std::nullopt);
        for (auto [chat, heard] : {std::pair{group, c.inGroup}, std::pair{direct, c.inDirect}}) {
            ChatViewController& screen = open(chat->id());
            ASSERT_TRUE(test::iterateUntil([&] { return !screen.messageList().rows().empty(); }));
            const std::string text = "Nachricht " + std::to_string(++n);
            const sandbox::Id posted = control().postMessage(control().userId("anna"), chat->id(), text);
            spawn(MessageManager::instance().fetchMessages(chat->id()));
            ASSERT_TRUE(test::iterateUntil([&] {
                const auto& rows = screen.messageList().rows();
                return !rows.empty() && rows.front() && rows.front()->id() == posted;
            }));
            Gtk::Label* label = announcer(*screen.get_toplevel());
            const std::string said = label ? accessibleName(*label) : "";
            EXPECT_EQ(said.ends_with(text), heard) << chat->name << ": " << said;
            close();
        }
    }
    SettingsManager::instance().setValue("readAloud", std::nullopt);
}

TEST_F(ChatScreenTest, GroupChatPictures) {
    for (const char* theme : {"korvelLight", "korvelDark"}) {
        start(theme);
        ChatViewController& screen = openGroup();
        screen.composer().setText("Ich übernehme Tour 14");
        // theme is a plain C string; making one side a std::string compares the characters and not
        // the pointers.
        const std::string look = theme == std::string("korvelDark") ? "dark" : "light";
        std::string path = screenshot("chat-group-" + look);
        GStatBuf st;
        // Checks that a picture of some size was written. Its content is not compared with
        // anything.
        EXPECT_TRUE(g_stat(path.c_str(), &st) == 0 && st.st_size > 1000);
        close();
        // The next round calls start() with the other theme, which opens a window of its own.
        closeWindow();
    }
}

// The Enter rules of the composer, key by key.
TEST(ChatComposerKeys, EnterSendsOrBreaksTheLineByModifiersAndSetting) {
    // handled is the return value of keyPressed(): true keeps the key from the text field, false
    // lets the field insert its line break. sends is whether the message goes out.
    struct Case {
        bool sendOnEnter;
        guint state;
        bool handled;
        bool sends;
    };
    const Case cases[] = {
        {true, 0, true, true},                  // Enter
        {true, GDK_SHIFT_MASK, false, false},   // Shift+Enter: line break
        {true, GDK_CONTROL_MASK, true, true},   // Control+Enter
        {true, GDK_META_MASK, true, true},      // Meta+Enter
        {false, 0, false, false},               // Enter: line break
        {false, GDK_SHIFT_MASK, false, false},  // Shift+Enter: line break
        {false, GDK_CONTROL_MASK, true, true},  // Control+Enter
        {false, GDK_SUPER_MASK, true, true},    // Meta (Super) + Enter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sendOnEnter " << c.sendOnEnter << " state " << c.state);
        int sends = 0;
        bool sendOnEnter = c.sendOnEnter;
        // The first callback sends and the last one is asked for the Enter setting; the three
        // between play no part here.
        ChatComposer composer({[&] { ++sends; }, [] {}, [] {}, [] {}, [&] { return sendOnEnter; }});
        GdkEventKey press{};
        press.type = GDK_KEY_PRESS;
        press.keyval = GDK_KEY_Return;
        press.state = c.state;
        EXPECT_EQ(composer.keyPressed(&press), c.handled);
        GdkEventKey release = press;
        release.type = GDK_KEY_RELEASE;
        // The release gets the same answer as its press but must not send again: after both, the
        // count is still 1 for a sending case.
        EXPECT_EQ(composer.keyPressed(&release), c.handled);
        EXPECT_EQ(sends, c.sends ? 1 : 0);
        // Whatever the press did to this flag, it is down again after the release, so a
        // Shift+Enter does not hold back a later line break.
        EXPECT_FALSE(composer.suppressNewlineSend);
        // Other keys are the field's.
        press.keyval = GDK_KEY_a;
        EXPECT_FALSE(composer.keyPressed(&press));
    }
}

TEST(ChatComposerKeys, LineBreaksWithoutKeysSendOnlyWhenTyped) {
    // Covers line breaks that arrive as a text change without a key event. onTextChanged() gets
    // the new text and compares it with the one before: it sends if the setting is on, nothing
    // suppresses it, the text ends in a line feed and it grew by at most 2 UTF-16 units. \"Hallo,
    // hier\" with its line feed grows by 7 and stays. The emoji counts 2 and the line feed 1, so 3
    // is too many, though it is just two characters.
    struct Case {
        const char* before;
        const char* after;
        bool sendOnEnter;
        bool suppressed;
        bool sends;
    };
    const Case cases[] = {
        {"Hallo", "Hallo\n", true, false, true},        {"Hallo", "Hallo\n", false, false, false},
        {"Hallo", "Hallo\n", true, true, false},         // after Shift
        {"Hallo", "Hallo, hier\n", true, false, false},  // pasted: more than 2 longer
        {"Hallo\n", "Hallo\nx", true, false, false},     // no line feed at the end
        {"Hallo", "Hallo😀\n", true, false, false},       // 3 UTF-16 units longer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        int sends = 0;
        bool sendOnEnter = c.sendOnEnter;
        ChatComposer composer({[&] { ++sends; }, [] {}, [] {}, [] {}, [&] { return sendOnEnter; }});
        composer.setText(c.before);
        composer.suppressNewlineSend = c.suppressed;
        composer.onTextChanged(c.after);
        EXPECT_EQ(sends, c.sends ? 1 : 0);
        if (c.sends) {
            // The line feed that caused the sending is not part of the message.
            EXPECT_EQ(composer.text(), "Hallo");
        }
        // The text passed in becomes the base for the next comparison, whether it was sent or not.
        EXPECT_EQ(composer.previousText, c.after);
    }
}

// A long message opened by "Show more", scrolled far away (its row
// released) and back: the row made again shows as much as the reader opened.
TEST_F(ChatScreenTest, ShowMoreStaysOpenForARowScrolledAwayAndBack) {
    start();
    ChatViewController& screen = openGroup();
    const std::int64_t chatId = screen.chatId();
    // Older history enough to scroll far from the newest end, and a long message newest of all.
    auto& store = MessageManager::instance();
    const std::int64_t newest = store.getAllMessagesOrdered(chatId).front()->sentTimestamp.value_or(0);
    std::vector<std::string> older;
    for (int i = 0; i < 400; ++i)
        older.push_back(nlohmann::json{{"id", 900000 + i},
                                       {"text", "Tour " + std::to_string(i) + " ist fertig."},
                                       {"senderID", 11},
                                       {"sentTimestamp", newest - 100000 - (400 - i) * 60}}
                            .dump());
    std::string words;
    while (words.size() < 30000) words += "Tour " + std::to_string(words.size() % 97) + " ist heute fertig. ";
    older.push_back(
        nlohmann::json{{"id", 990000}, {"text", words}, {"senderID", 11}, {"sentTimestamp", newest + 60}}.dump());
    store.addStoredMessages(chatId, older);
    screen.rebuild();
    ChatMessageList& list = screen.messageList();
    auto bubbleAt = [&](std::size_t index) -> ChatItemView* {
        auto* row = dynamic_cast<Gtk::Bin*>(list.viewAt(index));
        return row ? dynamic_cast<ChatItemView*>(row->get_child()) : nullptr;
    };
    ASSERT_TRUE(test::iterateUntil([&] { return bubbleAt(0) && bubbleAt(0)->message()->id() == 990000; }));
    ASSERT_NE(bubbleAt(0)->showMoreButton(), nullptr);
    bubbleAt(0)->showMoreButton()->clicked();
    bubbleAt(0)->showMoreButton()->clicked();
    const std::size_t opened = bubbleAt(0)->shownMore();
    const std::size_t pieces = bubbleAt(0)->textViews().size();
    ASSERT_GT(opened, 0u);

    // Far towards the oldest end, and back.
    ASSERT_TRUE(test::iterateUntil([&] {
        list.scrollToDistanceFromNewest(1e6);
        return list.viewAt(0) == nullptr;
    }));
    list.scrollToNewest();
    ASSERT_TRUE(test::iterateUntil([&] { return bubbleAt(0) != nullptr; }));
    EXPECT_EQ(bubbleAt(0)->shownMore(), opened);
    EXPECT_EQ(bubbleAt(0)->textViews().size(), pieces);
    close();
}

TEST(ChatRows, DayLabelsAcrossThreeDaysAndAYearBoundary) {
    // Noon on 2 January 2025, local time.
    GDateTime* noon = g_date_time_new_local(2025, 1, 2, 12, 0, 0);
    const std::int64_t now = g_date_time_to_unix(noon);
    g_date_time_unref(noon);
    // The labels depend on today's date, so the clock is fixed. Noon leaves room on both sides: an
    // hour earlier is still the same day, and whole days back land around noon, away from
    // midnight.
    Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(now)));
    // Without a sent time both the timestamp and the date stay unset.
    auto message = [](std::int64_t id, std::optional<std::int64_t> sent) {
        auto m = std::make_shared<Message>();
        m->entityId = id;
        m->sentTimestamp = sent;
        if (sent) m->sentDate = DateTime::fromSeconds(*sent);
        return m;
    };
    const std::int64_t day = 86400;
    // Newest first, as the list expects. Message 4 has no sent time and is missing from the
    // result, without a label of its own. Messages 2 and 1 lie at 12:00 and 11:59 on the same day.
    std::vector<MessagePtr> messages = {message(6, now),           message(5, now - 3600),
                                        message(4, std::nullopt),  message(3, now - day),
                                        message(2, now - 2 * day), message(1, now - 2 * day - 60)};
    // Each label comes after the oldest message of its day, which puts it above that day on
    // screen, as the list runs from the bottom up.
    auto rows = getItemsWithDateSeparators(messages, "en_US");
    std::vector<std::string> shown;
    for (const auto& row : rows)
        shown.push_back(dynamic_cast<const Separator*>(row.get()) ? "[" + row->mainText() + "]"
                                                                  : std::to_string(row->id()));
    EXPECT_EQ(shown,
              (std::vector<std::string>{"6", "5", "[January 2]", "3", "[January 1]", "2", "1", "[December 31, 2024]"}));
    EXPECT_TRUE(getItemsWithDateSeparators({}, "en_US").empty());
    auto german = getItemsWithDateSeparators({message(1, now - 2 * day)}, "de_DE");
    EXPECT_EQ(german.back()->mainText(), "31. Dezember 2024");
    Clock::setNowForTesting(std::nullopt);
}

// Pages of older messages that start and end within a day: the day keeps
// one label, above its oldest message, and it stays the same row (the list
// keeps its view); the kept rows give what a fresh reading gives.
TEST(ChatRows, ADayAcrossAPageBoundaryKeepsOneLabel) {
    GDateTime* noon = g_date_time_new_local(2025, 3, 10, 12, 0, 0);
    const std::int64_t now = g_date_time_to_unix(noon);
    g_date_time_unref(noon);
    Clock::setNowForTesting(Clock::TimePoint(std::chrono::seconds(now)));
    auto message = [](std::int64_t id, std::int64_t sent) {
        auto m = std::make_shared<Message>();
        m->entityId = id;
        m->sentTimestamp = sent;
        m->sentDate = DateTime::fromSeconds(sent);
        return m;
    };
    // Newest first, ten an hour: the pages of 20 cut through the days.
    std::vector<MessagePtr> all;
    for (int i = 0; i < 60; ++i) all.push_back(message(100 - i, now - i * 360 * 3));
    auto labels = [](const std::vector<ChatRow>& rows) {
        std::vector<std::string> shown;
        for (const auto& row : rows)
            if (dynamic_cast<const Separator*>(row.get())) shown.push_back(row->mainText());
        return shown;
    };
    ConversationRows kept;
    ChatRow previousOldestLabel;
    for (std::size_t pages = 1; pages <= 3; ++pages) {
        SCOPED_TRACE(pages);
        const std::vector<MessagePtr> read(all.begin(), all.begin() + std::ptrdiff_t(pages * 20));
        const std::vector<ChatRow> rows = kept.update(read, "en_US");
        const std::vector<ChatRow> fresh = getItemsWithDateSeparators(read, "en_US");
        ASSERT_EQ(rows.size(), fresh.size());
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->mainText(), fresh[i]->mainText()) << i;
        std::vector<std::string> shown = labels(rows);
        std::vector<std::string> unique = shown;
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        EXPECT_EQ(shown, unique) << "one label a day";
        EXPECT_TRUE(dynamic_cast<const Separator*>(rows.back().get())) << "the oldest day's label on top";
        // The label of the day the last page ended in is the same row, now further up.
        if (previousOldestLabel) {
            EXPECT_NE(std::find(rows.begin(), rows.end(), previousOldestLabel), rows.end());
        }
        previousOldestLabel = rows.back();
    }
    Clock::setNowForTesting(std::nullopt);
}

}  // namespace

// An open conversation marks its chat read once for the opening, and not again
// when another chat's messages arrive (the outbox's check, a history page).
TEST_F(ChatScreenTest, OpeningMarksItsChatReadOnceAndOtherChatsLeaveItAlone) {
    start();
    ChatPtr unread;
    ChatPtr other;
    for (const auto& chat : ChatManager::instance().updateOrderedEntities()) {
        if (!unread && chat->unreadNotificationsCount > 0)
            unread = chat;
        else if (!other)
            other = chat;
    }
    ASSERT_TRUE(unread) << "the sandbox has a chat with unread messages";
    ASSERT_TRUE(other);
    std::vector<std::string> marks;  // the conversations marked read, in order
    sandbox_->server().setCallObserver([&](const std::string& method, const std::string& path) {
        if (method == "POST" && path.starts_with("/notifications")) marks.push_back(path);
    });
    struct Unobserve {
        sandbox::Server& server;
        ~Unobserve() { server.setCallObserver(nullptr); }
    } unobserve{sandbox_->server()};

    ChatViewController& screen = open(unread->id());
    ASSERT_TRUE(test::iterateUntil([&] { return !screen.messageList().rows().empty() && !marks.empty(); }));
    EXPECT_EQ(marks.size(), 1u);
    ASSERT_TRUE(test::runTask(MessageManager::instance().fetchMessages(other->id())).success());
    // A mark of the other chat, sent after anything the fetch set off, answered after it.
    ASSERT_TRUE(test::runTask(ChatManager::instance().marksAsRead(other->id())).success());
    EXPECT_EQ(marks.size(), 2u);
}
