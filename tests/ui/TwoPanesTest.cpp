// The window at one column and side by side against the in-process sandbox:
// the same flows folded and unfolded, and crossing the breakpoint with a
// conversation open.
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "SandboxChatSupport.h"
#include "Service/AppStateManager.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"
#include "ViewControllers/Application.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/KeyboardShortcuts.h"
#include "ViewControllers/LoginViewController.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/Navigation.h"
#include "Views/Accessibility.h"
#include "Views/AdaptivePanes.h"
#include "Views/ListItemView.h"
#include "Views/PageStack.h"
#include "Views/TabBarView.h"
#include "Views/UiTexts.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "ui/X11Programs.h"

// After the project's headers: Xlib's macros (Status) would rename their names.
#include <gdk/gdkx.h>

using namespace korvel;

namespace {

class TwoPanesTest : public test::SandboxChatTest {
protected:
    void SetUp() override {
        test::SandboxChatTest::SetUp();
        startSandbox("sandbox-panes", 2);
    }
    void TearDown() override {
        test::SandboxChatTest::TearDown();
        setInterfaceLanguageForTesting("en");
    }

    void start(int width, const std::string& theme = "korvelLight") {
        setLook(theme, "100");
        openWindow();
        waitForTabs();
        AppStateManager::instance().setActive(true);
        resizeTo(width);
    }
    // The window at `width`, laid out and painted.
    void resizeTo(int width, int height = 720) {
        window->resize(width, height);
        ASSERT_TRUE(test::iterateUntil([&] { return app->get_allocated_width() == width; })) << width;
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(app->gobj())));
    }
    // As a window manager resizes it: one configure from the X server.
    void resizeFromOutside(int width, int height = 720) {
        const auto xid = std::to_string(gdk_x11_window_get_xid(window->get_window()->gobj()));
        ASSERT_TRUE(test::xdotool({"windowsize", xid, std::to_string(width), std::to_string(height)}));
        ASSERT_TRUE(test::iterateUntil([&] { return app->get_allocated_width() == width; })) << width;
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(app->gobj())));
    }
    ListViewController& chatList() { return mainScreen().chatList()->list(); }
    std::size_t rowOf(std::int64_t chatId) {
        const auto& items = chatList().shownItems();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i]->id() == chatId) return i;
        ADD_FAILURE() << "no row for chat " << chatId;
        return 0;
    }
    ChatPtr chatNamed(const std::string& name) {
        for (const auto& chat : ChatManager::instance().updateOrderedEntities())
            if (chat->name == name) return chat;
        ADD_FAILURE() << "no chat " << name;
        return std::make_shared<Chat>();
    }
    // A click on the chat's row in the list; waits for its messages.
    ChatViewController& openFromList(std::int64_t chatId) {
        chatList().activateRow(rowOf(chatId));
        auto* screen = dynamic_cast<ChatViewController*>(pageStack().top());
        EXPECT_NE(screen, nullptr);
        if (!screen) throw std::runtime_error("no conversation");
        EXPECT_TRUE(test::iterateUntil([&] { return !screen->messageList().rows().empty(); }));
        EXPECT_TRUE(test::waitForPaint(GTK_WIDGET(app->gobj())));
        return *screen;
    }
    // The row is marked as the open chat's.
    bool rowSelected(std::int64_t chatId) {
        ListItemView* view = chatList().itemViewAt(rowOf(chatId));
        return view && view->get_parent()->get_style_context()->has_class("selected");
    }
    Gtk::Widget* focus() { return window->get_focus(); }
    void key(guint keyval, guint state = 0) { test::pressKey(*window, keyval, state); }
    std::string paneName(PageStack::Side side) { return accessibleName(pageStack().panes().pane(side)); }
    bool focusIn(Gtk::Widget& widget) { return focus() && (focus() == &widget || focus()->is_ancestor(widget)); }
};

struct Layout {
    int width;
    bool sideBySide;
};

class TwoPanesLayoutTest : public TwoPanesTest, public testing::WithParamInterface<Layout> {};

}  // namespace

// Opening chats from the list, and Escape, folded and unfolded.
TEST_P(TwoPanesLayoutTest, TheListOpensChatsAndEscapeGoesBack) {
    const Layout layout = GetParam();
    start(layout.width);
    const std::string size = std::to_string(layout.width);
    ASSERT_GE(pageStack().panes().breakpoint(), 700);
    ASSERT_LE(pageStack().panes().breakpoint(), 740);
    EXPECT_EQ(pageStack().sideBySide(), layout.sideBySide);
    // Before anything is opened: the list, and beside it the empty state.
    EXPECT_TRUE(mainScreen().get_mapped());
    screenshot("panes-start-" + size);
    // Each pane is a region a screen reader names.
    EXPECT_EQ(paneName(PageStack::Side::list), "Chats");
    EXPECT_EQ(paneName(PageStack::Side::detail), "No chat selected");

    ChatPtr group = chatNamed("Disposition Nord");
    ASSERT_GT(group->unreadNotificationsCount, 0);
    test::activateWindow(*window);
    chatList().focusRow(rowOf(group->id()));
    // Opened while the window is in the background: shown, not read.
    AppStateManager::instance().setActive(false);
    ChatViewController& first = openFromList(group->id());
    EXPECT_GT(ChatManager::instance().getById(group->id())->unreadNotificationsCount, 0);
    AppStateManager::instance().setActive(true);
    EXPECT_TRUE(test::iterateUntil(
        [&] { return ChatManager::instance().getById(group->id())->unreadNotificationsCount == 0; }));
    screenshot("panes-chat-" + size);
    EXPECT_EQ(pageStack().depth(), 2u);
    EXPECT_TRUE(first.get_mapped());
    // Side by side the list stays in view and the conversation has no way back.
    EXPECT_EQ(mainScreen().get_mapped(), layout.sideBySide);
    EXPECT_EQ(first.backButton().get_visible(), !layout.sideBySide);
    if (layout.sideBySide) {
        EXPECT_EQ(mainScreen().get_allocated_width(),
                  std::min(AdaptivePanes::defaultListWidth(), (layout.width - 1) / 2));
        EXPECT_EQ(first.get_allocated_width(), layout.width - mainScreen().get_allocated_width() - 1);
    } else {
        EXPECT_EQ(first.get_allocated_width(), layout.width);
    }
    EXPECT_TRUE(rowSelected(group->id()));
    EXPECT_EQ(paneName(PageStack::Side::detail), "Conversation with Disposition Nord");
    // The composer has the focus, as the chat opens.
    EXPECT_TRUE(first.composer().textField().has_focus());

    test::pressKey(*window, GDK_KEY_Escape);
    if (layout.sideBySide) {
        // Escape puts the focus on the chat's row; the conversation stays.
        EXPECT_EQ(pageStack().top(), &first);
        ASSERT_TRUE(chatList().focusedIndex().has_value());
        EXPECT_EQ(*chatList().focusedIndex(), rowOf(group->id()));
        EXPECT_TRUE(focusIn(chatList()));
        // Another chat from the list takes the conversation's place.
        ChatPtr other = ChatManager::instance().updateOrderedEntities().at(rowOf(group->id()) == 0 ? 1 : 0);
        ChatViewController& second = openFromList(other->id());
        EXPECT_EQ(pageStack().depth(), 2u);
        EXPECT_EQ(second.chatId(), other->id());
        EXPECT_EQ(EntityManager::instance().currentChatId, other->id());
        EXPECT_FALSE(second.backButton().get_visible());
        EXPECT_TRUE(rowSelected(other->id()));
        EXPECT_FALSE(rowSelected(group->id()));
    } else {
        EXPECT_EQ(pageStack().depth(), 1u);
        ASSERT_TRUE(chatList().focusedIndex().has_value());
        EXPECT_EQ(*chatList().focusedIndex(), rowOf(group->id()));
        EXPECT_FALSE(rowSelected(group->id()));
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, TwoPanesLayoutTest,
                         testing::Values(Layout{480, false}, Layout{960, true}, Layout{1400, true}),
                         [](const testing::TestParamInfo<Layout>& row) { return std::to_string(row.param.width); });

// Folding and unfolding with a conversation open keeps it as it was: the
// same page, its draft with the quote, the chosen files, the spelling
// language and the focus; folded it is the page on top.
TEST_F(TwoPanesTest, CrossingTheBreakpointKeepsTheConversation) {
    start(1400);
    ChatPtr group = chatNamed("Disposition Nord");
    ChatViewController& screen = openFromList(group->id());
    MessagePtr quoted = screen._getMessages().at(1);
    screen._showMessagePopupMenu(10, 10, quoted);
    screen.chooseMessageMenuEntry("quoteMessage");
    const std::string file = test::tempRoot() + "/Tourenplan.txt";
    ASSERT_TRUE(g_file_set_contents(file.c_str(), "Tour 12", -1, nullptr));
    screen.fileSelectManager().droppedFiles({file});
    screen.spelling().setLanguage("de_DE");
    // Away from the newest messages, a page up the history.
    screen.scrollHistoryPage(-1);
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(app->gobj())));
    ASSERT_FALSE(screen.messageList().atNewest());
    auto fromNewest = [&] {
        auto adjustment = screen.messageList().get_vadjustment();
        return adjustment->get_upper() - adjustment->get_page_size() - adjustment->get_value();
    };
    const double away = fromNewest();
    ASSERT_GT(away, 0);
    screen.composer().setText("Halb getippt");
    screen.composer().textField().grab_focus();
    test::activateWindow(*window);
    ASSERT_TRUE(screen.composer().textField().is_focus());

    // Just below and at the breakpoint as well: two panes from it on.
    const int breakpoint = pageStack().panes().breakpoint();
    for (int width : {480, 960, breakpoint - 1, breakpoint, 1400}) {
        resizeFromOutside(width);
        const bool wide = width >= pageStack().panes().breakpoint();
        EXPECT_EQ(pageStack().sideBySide(), wide) << width;
        EXPECT_EQ(pageStack().top(), &screen) << width;
        EXPECT_EQ(pageStack().depth(), 2u) << width;
        EXPECT_TRUE(screen.get_mapped()) << width;
        EXPECT_EQ(mainScreen().get_mapped(), wide) << width;
        EXPECT_EQ(screen.backButton().get_visible(), !wide) << width;
        // Laid out in the frame the fold was painted in, not in a later one.
        EXPECT_EQ(screen.backButton().get_mapped() && screen.backButton().get_allocated_width() > 1, !wide) << width;
        // The window's focus (Xvfb, without a window manager, may call the window inactive after a resize).
        EXPECT_TRUE(screen.composer().textField().is_focus()) << width;
        EXPECT_EQ(screen.composer().text(), "Halb getippt") << width;
        // The same distance from the newest message, to the pixel (rows not
        // built stand at estimated, fractional heights).
        EXPECT_NEAR(fromNewest(), away, 0.5) << width;
        EXPECT_EQ(screen.quoteId(), quoted->id()) << width;
        EXPECT_EQ(screen.fileSelectManager().getSelectedFilenames(), std::vector<std::string>{"Tourenplan.txt"})
            << width;
        EXPECT_EQ(screen.spelling().language(), "de_DE") << width;
        EXPECT_EQ(EntityManager::instance().currentChatId, group->id()) << width;
        screenshot("panes-crossing-" + std::to_string(width));
    }
    // The list had the focus: folding shows the conversation, which takes it
    // where it had it, as if it had been opened in one column.
    test::pressKey(*window, GDK_KEY_Escape);
    ASSERT_TRUE(focusIn(chatList()));
    resizeTo(480);
    EXPECT_TRUE(screen.composer().textField().is_focus());
}

// The keys side by side: F6 between the panes, Alt+Down and Alt+Shift+Down
// through the list's chats while it keeps its place, Escape to the row, F8
// and the arrows for the list's width, which is kept. Folded, F6 stays.
TEST_F(TwoPanesTest, KeysMoveBetweenThePanesAndThroughTheChats) {
    start(1400);
    test::activateWindow(*window);
    const std::vector<ChatPtr> chats = ChatManager::instance().updateOrderedEntities();
    ASSERT_GE(chats.size(), 4u);
    chatList().focusRow(0);
    // Nothing opened yet: F6 reaches the empty state, which is read, and comes back.
    key(GDK_KEY_F6);
    ASSERT_NE(focus(), nullptr);
    EXPECT_EQ(accessibleName(*focus()), "No chat selected");
    key(GDK_KEY_F6, GDK_SHIFT_MASK);
    EXPECT_EQ(chatList().focusedIndex(), std::optional<std::size_t>(0));
    key(GDK_KEY_Return);
    auto* first = dynamic_cast<ChatViewController*>(pageStack().top());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->chatId(), chats[0]->id());
    EXPECT_TRUE(first->composer().textField().is_focus());

    key(GDK_KEY_F6);
    EXPECT_TRUE(focusIn(chatList()));
    EXPECT_EQ(chatList().focusedIndex(), std::optional<std::size_t>(0));
    key(GDK_KEY_F6, GDK_SHIFT_MASK);
    EXPECT_TRUE(first->composer().textField().is_focus());

    // Tab goes round the left pane's controls, then the right one's; never the divider.
    Gtk::Widget& left = pageStack().panes().pane(PageStack::Side::list);
    Gtk::Widget& right = pageStack().panes().pane(PageStack::Side::detail);
    std::string sides;
    for (int i = 0; i < 40 && (sides.empty() || !first->composer().textField().is_focus()); ++i) {
        key(GDK_KEY_Tab);
        ASSERT_NE(focus(), nullptr);
        const char side = focus()->is_ancestor(left) ? 'L' : focus()->is_ancestor(right) ? 'R' : '?';
        if (sides.empty() || sides.back() != side) sides += side;
    }
    // From the composer: the rest of the conversation, the list pane, the conversation again.
    EXPECT_EQ(sides, "RLR");

    chatList().scrollTo(40);
    key(GDK_KEY_Down, GDK_MOD1_MASK);
    auto* second = dynamic_cast<ChatViewController*>(pageStack().top());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->chatId(), chats[1]->id());
    EXPECT_EQ(pageStack().depth(), 2u);
    EXPECT_TRUE(second->composer().textField().is_focus());
    EXPECT_EQ(chatList().get_vadjustment()->get_value(), 40);
    const auto unread =
        KeyboardShortcuts::neighbour(ChatManager::instance().updateOrderedEntities(), chats[1]->id(), 1, true);
    ASSERT_TRUE(unread.has_value());
    key(GDK_KEY_Down, GDK_MOD1_MASK | GDK_SHIFT_MASK);
    auto* third = dynamic_cast<ChatViewController*>(pageStack().top());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->chatId(), *unread);
    EXPECT_EQ(pageStack().depth(), 2u);
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(app->gobj())));
    EXPECT_TRUE(rowSelected(*unread));
    EXPECT_FALSE(rowSelected(chats[1]->id()));

    key(GDK_KEY_Escape);
    EXPECT_EQ(pageStack().top(), third);
    EXPECT_EQ(chatList().focusedIndex(), std::optional<std::size_t>(rowOf(*unread)));

    // F8 takes the divider; the arrows move it, Enter gives the focus back.
    const int width = mainScreen().get_allocated_width();
    key(GDK_KEY_F8);
    key(GDK_KEY_Right);
    key(GDK_KEY_Right);
    key(GDK_KEY_Return);
    ASSERT_TRUE(test::iterateUntil([&] { return mainScreen().get_allocated_width() == width + 16; }));
    EXPECT_EQ(chatList().focusedIndex(), std::optional<std::size_t>(rowOf(*unread)));
    EXPECT_EQ(SettingsManager::getV("listPaneWidth"), std::to_string(width + 16));

    // One column: the conversation on top has the focus, and F6 leaves it there.
    resizeTo(480);
    EXPECT_TRUE(third->composer().textField().is_focus());
    key(GDK_KEY_F6);
    EXPECT_TRUE(third->composer().textField().is_focus());
}

// The line between the panes, dragged with the pointer (XTest): the list
// follows, never wider than half the window, and keeps the width asked for
// when the window is narrowed and widened again.
TEST_F(TwoPanesTest, TheDividerIsDraggedWithinItsBounds) {
    start(1200);
    int originX = 0, originY = 0;
    window->get_window()->get_origin(originX, originY);
    auto drag = [&](int from, int to) {
        const std::string y = std::to_string(originY + 300);
        return test::xdotool({"mousemove", std::to_string(originX + from), y, "mousedown", "1", "mousemove",
                              std::to_string(originX + (from + to) / 2), y, "mousemove", std::to_string(originX + to),
                              y, "mouseup", "1"});
    };
    const int start = mainScreen().get_allocated_width();
    ASSERT_EQ(start, AdaptivePanes::defaultListWidth());
    // A press a few pixels beside the line takes it.
    ASSERT_TRUE(drag(start + 2, start + 82));
    ASSERT_TRUE(
        test::iterateUntil([&] { return SettingsManager::getV("listPaneWidth") == std::to_string(start + 80); }));
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(app->gobj())));
    EXPECT_EQ(mainScreen().get_allocated_width(), start + 80);
    ASSERT_TRUE(drag(start + 80, 1100));
    ASSERT_TRUE(test::iterateUntil([&] { return SettingsManager::getV("listPaneWidth") == "600"; }));
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(app->gobj())));
    EXPECT_EQ(mainScreen().get_allocated_width(), 600);
    resizeTo(900);
    EXPECT_EQ(mainScreen().get_allocated_width(), 450);
    resizeTo(1200);
    EXPECT_EQ(mainScreen().get_allocated_width(), 600);
    ASSERT_TRUE(drag(600, 100));
    ASSERT_TRUE(
        test::iterateUntil([&] { return mainScreen().get_allocated_width() == pageStack().panes().minListWidth(); }));
}

// Signing out side by side, a conversation open beside the settings: the
// conversation goes with the account and the sign-in screen fills the window;
// signed in again, the list has the empty state beside it.
TEST_F(TwoPanesTest, SigningOutClosesWhatTheAccountOpened) {
    start(1400);
    ChatPtr group = chatNamed("Disposition Nord");
    openFromList(group->id());
    mainScreen().tabBar()->click(3);
    ASSERT_EQ(pageStack().depth(), 2u);
    test::runTask(LoginManager::instance().logout());
    ASSERT_TRUE(test::iterateUntil([&] { return mainScreen().showsLogin(); }));
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(app->gobj())));
    EXPECT_EQ(pageStack().depth(), 1u);
    EXPECT_FALSE(pageStack().sideBySide());
    EXPECT_EQ(mainScreen().get_allocated_width(), 1400);
    EXPECT_FALSE(EntityManager::instance().currentChatId.has_value());

    LoginViewController& login = *mainScreen().login();
    login.usernameField().set_text("demo");
    login.passwordField().set_text("korvel-demo");
    login.login();
    ASSERT_TRUE(test::iterateUntil([&] { return !mainScreen().showsLogin() && pageStack().sideBySide(); }));
    EXPECT_EQ(pageStack().detailPage(), nullptr);
    EXPECT_EQ(paneName(PageStack::Side::detail), "No chat selected");
}

// A first sign-in in a wide window: the panes unfold, each named.
TEST_F(TwoPanesTest, ASignInInAWideWindowNamesBothPanes) {
    auto& settings = SettingsManager::instance();
    settings.setValue("username", std::nullopt);
    settings.setValue("password", std::nullopt);
    setLook("korvelLight", "100");
    openWindow();
    resizeTo(1400);
    ASSERT_TRUE(mainScreen().showsLogin());
    LoginViewController& login = *mainScreen().login();
    login.usernameField().set_text("demo");
    login.passwordField().set_text("korvel-demo");
    login.login();
    ASSERT_TRUE(test::iterateUntil([&] { return !mainScreen().showsLogin() && pageStack().sideBySide(); }));
    ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(app->gobj())));
    EXPECT_EQ(paneName(PageStack::Side::list), "Chats");
    EXPECT_EQ(paneName(PageStack::Side::detail), "No chat selected");
}

// Pictures for a look by eye, in both themes: signed out the sign-in screen
// fills a wide window alone; signed in the list, with the empty state or a
// conversation beside it, at 480, 960 and 1400 pixels.
TEST_F(TwoPanesTest, PicturesAtEachWidthInBothThemes) {
    auto& settings = SettingsManager::instance();
    const auto username = SettingsManager::getV("username"), password = SettingsManager::getV("password");
    for (const std::string theme : {"korvelLight", "korvelDark"}) {
        const std::string look = theme == "korvelDark" ? "dark" : "light";
        settings.setValue("username", std::nullopt);
        settings.setValue("password", std::nullopt);
        setLook(theme, "100");
        openWindow();
        resizeTo(1400);
        ASSERT_TRUE(mainScreen().showsLogin());
        EXPECT_FALSE(pageStack().sideBySide());
        EXPECT_EQ(mainScreen().get_allocated_width(), 1400);
        screenshot("panes-login-1400-" + look);
        closeWindow();

        settings.setValue("username", username);
        settings.setValue("password", password);
        start(480, theme);
        ChatPtr group = chatNamed("Disposition Nord");
        for (int width : {480, 960, 1400}) {
            resizeTo(width);
            screenshot("panes-list-" + std::to_string(width) + "-" + look);
        }
        openFromList(group->id());
        for (int width : {1400, 960, 480}) {
            resizeTo(width);
            screenshot("panes-conversation-" + std::to_string(width) + "-" + look);
        }
        closeWindow();
    }
}
