// Keyboard use: moving through the virtualized list, the window's shortcuts,
// the quick switcher, the confirmation dialog and the shortcuts window.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "Core/Clock.h"
#include "EntityManagers/ChatManager.h"
#include "MainWindowSupport.h"
#include "NumberedItem.h"
#include "Service/NotifierManager.h"
#include "ViewControllers/Application.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/CreateChatViewController.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/QuickSwitcher.h"
#include "ViewControllers/Screens.h"
#include "ViewControllers/ShortcutsWindow.h"
#include "Views/AlertDialogManager.h"
#include "Views/PageStack.h"
#include "Views/UiTexts.h"
#include "support/MainLoop.h"

using namespace korvel;
using korvel::test::iterateFor;
using korvel::test::iterateUntil;
using korvel::test::pressKey;

namespace {

// Keys are sent straight to a window, and the tests then read what moved: the focused row, the
// page stack, the open dialog or the menu. The first test drives a bare list of numbered items in
// its own window; the others use the main window with demo data, except for the name matching,
// which needs no window. In the main window state carries over from key to key, so the order of
// steps and table rows matters. The function here searches depth first for a selectable label and
// gives nullptr when there is none; plain labels are passed over.
Gtk::Label* findLabel(Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_selectable()) return label;
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children())
            if (Gtk::Label* found = findLabel(*child)) return found;
    return nullptr;
}

using Item = test::NumberedItem;

// Far more items than fit in a 480 × 400 window.
struct KeyList {
    // The list reads this through the callbacks, so a test can change it directly and then
    // announce the change.
    std::vector<std::shared_ptr<const IListEntity>> store;
    std::vector<std::int64_t> opened;
    Gtk::Window window;
    // Declared last and therefore destroyed first, while the window and the store its callbacks
    // use still exist.
    std::unique_ptr<ListViewController> list;

    // Item i gets number i, so at the start a row's index and the id recorded on opening are the
    // same. The callbacks capture `this`, so the object must stay where it was built.
    explicit KeyList(int count) {
        for (int i = 0; i < count; ++i) store.push_back(std::make_shared<Item>(i));
        ListViewController::Config config;
        // Hands out a copy of the vector, so a later insert into the store leaves what the list
        // already holds untouched until it asks again.
        config.getItems = [this] { return store; };
        config.getItemCount = [this] { return store.size(); };
        config.updateEvents = {NotifierEvent::chatsUpdated};
        config.onItemClicked = [this](ListViewController::Entity e) { opened.push_back(e->id()); };
        list = std::make_unique<ListViewController>(std::move(config));
        test::showListInWindow(window, *list);
    }
    // The focused row lies wholly inside the view.
    bool focusedRowInView() const {
        // No focused row counts as not in view, so a lost focus fails the check as well.
        auto index = list->focusedIndex();
        if (!index) return false;
        auto adj = list->get_vadjustment();
        // The end of a row is the offset of the next one. For the last of 200 rows that asks for
        // offset 200, one past the end, which has to be the full height. Half a pixel of slack
        // absorbs rounding.
        return list->offsetOf(*index) >= adj->get_value() - 0.5 &&
               list->offsetOf(*index + 1) <= adj->get_value() + adj->get_page_size() + 0.5;
    }
};

}  // namespace

TEST(KeyboardTest, ArrowsPagesAndEndsMoveThroughRowsMadeAsTheListScrolls) {
    KeyList k(200);
    ASSERT_LT(k.list->rowsInUse(), 200u) << "only the rows in view exist";
    k.list->focusRow(0);
    ASSERT_EQ(k.list->focusedIndex(), 0u);

    struct Case {
        guint key;
        std::size_t from;
        // A condition and not a fixed row, because how far the page keys go depends on the row and
        // window heights.
        std::function<bool(std::size_t)> expected;
        const char* what;
    };
    const std::size_t last = 199;
    // Each case sets its own starting row, so these can be reordered or extended freely. The
    // starts at 0 and 199 check that the focus stays at the ends and does not wrap around.
    const Case cases[] = {
        {GDK_KEY_Down, 0, [](std::size_t i) { return i == 1; }, "Down: the next row"},
        {GDK_KEY_Up, 5, [](std::size_t i) { return i == 4; }, "Up: the previous row"},
        {GDK_KEY_Up, 0, [](std::size_t i) { return i == 0; }, "Up on the first row stays"},
        {GDK_KEY_Down, last, [&](std::size_t i) { return i == last; }, "Down on the last row stays"},
        {GDK_KEY_End, 3, [&](std::size_t i) { return i == last; }, "End: the last row, far out of view"},
        {GDK_KEY_Home, 150, [](std::size_t i) { return i == 0; }, "Home: the first row"},
        {GDK_KEY_Page_Down, 0, [](std::size_t i) { return i > 2 && i < 20; }, "Page Down: about a view further"},
        {GDK_KEY_Page_Up, 100, [](std::size_t i) { return i > 80 && i < 98; }, "Page Up: about a view back"},
    };
    for (const Case& c : cases) {
        // Brings the row into focus before the key, also when it is far from where the last case
        // ended.
        k.list->focusRow(c.from);
        pressKey(k.window, c.key);
        auto index = k.list->focusedIndex();
        ASSERT_TRUE(index) << c.what;
        EXPECT_TRUE(c.expected(*index)) << c.what << ": row " << *index;
        EXPECT_TRUE(k.focusedRowInView()) << c.what;
    }

    // Down row by row through the whole list: each row is made when it is reached.
    k.list->focusRow(0);
    // From row 0, 60 presses must end on row 60; a press lost while a row is being made would
    // leave the focus short of it.
    for (std::size_t i = 1; i <= 60; ++i) pressKey(k.window, GDK_KEY_Down);
    EXPECT_EQ(k.list->focusedIndex(), 60u);
    EXPECT_TRUE(k.focusedRowInView());
    // Counts the rows made since the list was built, the jumps to both ends included, and still
    // stays below the number of rows just passed.
    EXPECT_LT(k.list->rowsCreated(), 60u) << "rows are reused as the focus moves on";

    // Enter and Space open the focused row.
    pressKey(k.window, GDK_KEY_Return);
    // Moves on by one so that the two keys record different ids, 60 and 61; a repeated or missing
    // opening would show.
    k.list->focusRow(61);
    pressKey(k.window, GDK_KEY_space);
    EXPECT_EQ(k.opened, (std::vector<std::int64_t>{60, 61}));

    // A rebuild keeps the focus on the same item, wherever it moved.
    k.store.insert(k.store.begin(), std::make_shared<Item>(1000));
    // The list rebuilds on this event because its config names it; the insert alone goes
    // unnoticed.
    NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated);
    iterateFor(10);
    // The focus was on row 61 and one item was put in front, so the same item is now at 61 + 1 =
    // 62.
    EXPECT_EQ(k.list->focusedIndex(), 62u);
}

namespace {

class KeyboardWindowTest : public korvel::test::MainWindowTest {
protected:
    // The order counts: the factories are saved before registerScreens() replaces them, and data
    // and credentials are in place before the window opens, so it comes up signed in with chats to
    // show.
    void SetUp() override {
        MainWindowTest::SetUp();
        saved_ = screenFactories();
        registerScreens();
        service->seedDemoData();
        storeCredentials();
        openWindow();
        waitForTabs();
    }
    // The shortcuts window may still be open if a test stopped early, so it is hidden first. The
    // factories are put back after the main window's own teardown, for the tests that follow in
    // this process.
    void TearDown() override {
        if (GtkWindow* shortcuts = shortcutsWindow()) gtk_widget_hide(GTK_WIDGET(shortcuts));
        MainWindowTest::TearDown();
        screenFactories() = saved_;
    }
    void key(guint keyval, guint state = 0) { pressKey(*window, keyval, state); }
    // Gives nullptr when another page is on top. The tests call it anew after each key, as
    // switching chats replaces the page.
    ChatViewController* openChat() { return dynamic_cast<ChatViewController*>(pageStack().top()); }
    // Ids in the order of the chat list, so chatIds()[2] belongs to the row with index 2.
    std::vector<std::int64_t> chatIds() {
        std::vector<std::int64_t> ids;
        for (const auto& chat : ChatManager::instance().updateOrderedEntities()) ids.push_back(chat->id());
        return ids;
    }
    ScreenFactories saved_;
};

}  // namespace

TEST_F(KeyboardWindowTest, ShortcutsNavigateTabsPagesAndChats) {
    // The arrows reach the chat list from nowhere; Enter opens the focused chat.
    window->unset_focus();
    // With no focus anywhere the first press lands on row 0, the next two go on to rows 1 and 2.
    key(GDK_KEY_Down);
    key(GDK_KEY_Down);
    key(GDK_KEY_Down);
    EXPECT_EQ(mainScreen().chatList()->list().focusedIndex(), 2u);
    key(GDK_KEY_Return);
    ASSERT_TRUE(openChat());
    EXPECT_EQ(openChat()->chatId(), chatIds()[2]);
    // The composer takes the focus only after the page has opened, so the loop runs for a while
    // first.
    iterateFor(50);
    EXPECT_TRUE(openChat()->composer().textField().is_focus()) << "the composer has the focus";

    // Alt+Up/Down: the neighbours in the list; Ctrl+Shift+Up/Down: the ones with unread messages.
    struct Case {
        guint key, state;
        std::int64_t expected;
    };
    // Read once before the keys: the cases count on the list keeping its order while chats are
    // opened.
    const auto ids = chatIds();
    std::vector<std::int64_t> unread;
    for (const auto& chat : ChatManager::instance().updateOrderedEntities())
        if (chat->unreadNotificationsCount > 0) unread.push_back(chat->id());
    ASSERT_GE(unread.size(), 2u);
    // The cases build on each other. Starting at ids[2], Alt goes to 3, back to 2 and on to 1;
    // from there the unread keys go down to unread[1] and up to unread[0]. A row moved or added
    // changes the start of those after it.
    const Case cases[] = {
        {GDK_KEY_Down, GDK_MOD1_MASK, ids[3]},
        {GDK_KEY_Up, GDK_MOD1_MASK, ids[2]},
        {GDK_KEY_Up, GDK_MOD1_MASK, ids[1]},
        {GDK_KEY_Down, GDK_CONTROL_MASK | GDK_SHIFT_MASK, unread[1]},
        {GDK_KEY_Up, GDK_CONTROL_MASK | GDK_SHIFT_MASK, unread[0]},
    };
    for (const Case& c : cases) {
        key(c.key, c.state);
        ASSERT_TRUE(openChat());
        EXPECT_EQ(openChat()->chatId(), c.expected);
        EXPECT_EQ(pageStack().depth(), 2u) << "the next chat replaces the open one";
    }

    // Escape goes back to the list, onto the row of the chat that was open.
    key(GDK_KEY_Escape);
    EXPECT_EQ(pageStack().depth(), 1u);
    // The last case left unread[0] open, and row 0 is expected here, so the demo data must have
    // its first chat unread.
    EXPECT_EQ(mainScreen().chatList()->list().focusedIndex(), 0u);

    // Ctrl+1…4 switch tabs; Ctrl+N opens the new chat page, Alt+Left closes it.
    key(GDK_KEY_2, GDK_CONTROL_MASK);
    // The keys count from 1, the tab index from 0.
    EXPECT_EQ(mainScreen().selectedIndex(), 1);
    key(GDK_KEY_4, GDK_CONTROL_MASK);
    EXPECT_EQ(mainScreen().selectedIndex(), 3);
    key(GDK_KEY_1, GDK_CONTROL_MASK);
    EXPECT_EQ(mainScreen().selectedIndex(), 0);
    key(GDK_KEY_n, GDK_CONTROL_MASK);
    EXPECT_TRUE(dynamic_cast<CreateChatViewController*>(pageStack().top()));
    key(GDK_KEY_Left, GDK_MOD1_MASK);
    EXPECT_EQ(pageStack().depth(), 1u);

    // A dialog closes before any page.
    key(GDK_KEY_n, GDK_CONTROL_MASK);
    // The dialog lies over the new chat page. The first Escape must take only the dialog and leave
    // the depth at 2; the second takes the page.
    AlertDialogManager::showAlertDialog(pageStack(), "Title", "Text");
    key(GDK_KEY_Escape);
    EXPECT_FALSE(pageStack().modal());
    EXPECT_EQ(pageStack().depth(), 2u);
    key(GDK_KEY_Escape);
    EXPECT_EQ(pageStack().depth(), 1u);
}

TEST_F(KeyboardWindowTest, QuickSwitcherFindsChatsByPartOfTheirName) {
    // A chat opened by the switcher replaces whatever page was open.
    key(GDK_KEY_n, GDK_CONTROL_MASK);
    struct Case {
        std::string query;
        std::vector<guint> keys;
        std::string opened;  // the chat's name, "" when none opens
    };
    const Case cases[] = {
        {"emilie", {GDK_KEY_Return}, "Émilie Durand"},    // accents aside
        {"NORD", {GDK_KEY_Return}, "Projekt Nordlicht"},  // case aside
        {"er", {GDK_KEY_Down, GDK_KEY_Return}, ""},       // the second match, checked below
        {"krüger", {GDK_KEY_Escape}, ""},                 // Escape closes
        {"no such chat", {GDK_KEY_Return}, ""},           // nothing to open
    };
    // The cases share one window: the first replaces the new chat page, and later ones replace the
    // chat before them, so the depth stays 2.
    for (const Case& c : cases) {
        key(GDK_KEY_k, GDK_CONTROL_MASK);
        auto* switcher = dynamic_cast<QuickSwitcher*>(pageStack().modal());
        ASSERT_TRUE(switcher);
        EXPECT_TRUE(switcher->entry().is_focus());
        switcher->entry().set_text(c.query);
        // Copied before the keys are sent, because Enter or Escape can close the switcher and the
        // pointer must not be used after that.
        const auto shown = switcher->shownChatIds();
        for (guint k : c.keys) key(k);
        if (c.query == "er") {
            ASSERT_GE(shown.size(), 2u);
            ASSERT_TRUE(openChat());
            // One Down before Enter opens the second match, so the first one is selected from the
            // start. The expected id comes from the list shown, since the order follows the chats.
            EXPECT_EQ(openChat()->chatId(), shown[1]);
        } else if (!c.opened.empty()) {
            ASSERT_TRUE(openChat()) << c.query;
            EXPECT_EQ(ChatManager::instance().getById(openChat()->chatId())->mainText(), c.opened);
            EXPECT_EQ(pageStack().depth(), 2u);
        } else if (c.keys.front() == GDK_KEY_Escape) {
            EXPECT_FALSE(pageStack().modal());
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_TRUE(pageStack().modal()) << "stays open without a match";
            // Closes the switcher that stayed open, so a case added after this one would start
            // without a dialog.
            key(GDK_KEY_Escape);
        }
    }
}

TEST(QuickSwitcherTest, MatchesIgnoreAccentsAndCaseAndKeepTheOrder) {
    // Sets just an id and a name, the two things this test looks at.
    auto chat = [](std::int64_t id, std::string name) {
        auto c = std::make_shared<Chat>();
        c->entityId = id;
        c->name = std::move(name);
        return c;
    };
    const std::vector<ChatPtr> chats = {chat(1, "Émilie Durand"), chat(2, "Team Vertrieb"), chat(3, "Ida Krüger"),
                                        chat(4, "Murat Yılmaz"), chat(5, "Straße 12")};
    struct Case {
        std::string query;
        std::vector<std::int64_t> ids;
    };
    // Query and name are both folded: "KRÜ" and "kruger" find chat 3, and "strasse" finds the name
    // spelled with ß. "e" leaves out chat 4, which has no such letter, and keeps the others in the
    // given order. An empty query matches every chat.
    const Case cases[] = {
        {"", {1, 2, 3, 4, 5}}, {"emi", {1}},        {"ÉMI", {1}},     {"kruger", {3}},
        {"KRÜ", {3}},          {"e", {1, 2, 3, 5}}, {"strasse", {5}}, {"xyz", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> ids;
        for (const auto& found : QuickSwitcher::matches(chats, c.query)) ids.push_back(found->id());
        EXPECT_EQ(ids, c.ids) << c.query;
    }
}

TEST_F(KeyboardWindowTest, ShortcutsWindowInBothLanguagesAndDialogFocus) {
    for (const char* language : {"en", "de"}) {
        // Set before the key, because the window takes its texts when it is made.
        setInterfaceLanguageForTesting(language);
        key(GDK_KEY_question, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
        GtkWindow* shortcuts = shortcutsWindow();
        ASSERT_TRUE(shortcuts) << language;
        EXPECT_EQ(std::string(gtk_window_get_title(shortcuts)), uiText(Txt::keyboardShortcuts));
        EXPECT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(shortcuts)); }));
        // The title was compared with uiText() above, which would also pass if both had stayed
        // English. The fixed German word shows that the language really changed.
        if (std::string(language) == "de") {
            EXPECT_EQ(std::string(gtk_window_get_title(shortcuts)), "Tastenkürzel");
        }
        // It is modal: the main window takes keys again once it is gone.
        gtk_widget_hide(GTK_WIDGET(shortcuts));
    }
    // The language outlasts the window, so it is set back before the dialog and for later tests.
    setInterfaceLanguageForTesting("en");

    // The confirmation dialog starts on its safe button: Enter there cancels.
    int confirmed = 0;
    AlertDialogManager::showAlertDialog(pageStack(), "Leave group", "Really?", std::string("Cancel"),
                                        [&] { ++confirmed; });
    // Null when nothing or something other than a button has the focus; both fail the next check.
    auto* focus = dynamic_cast<Gtk::Button*>(window->get_focus());
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->get_label(), "Cancel");
    key(GDK_KEY_Return);
    EXPECT_FALSE(pageStack().modal());
    // The dialog is gone either way, so the counter is what tells cancelling from confirming.
    EXPECT_EQ(confirmed, 0);
}

namespace {

// The theme is the parameter, so each one runs as a test of its own with a fresh window and can
// fail alone.
class FocusRingTest : public korvel::test::MainWindowTest, public testing::WithParamInterface<const char*> {};

}  // namespace

// Pictures of the focus ring on a chat row, a tab's controls and a dialog's button, in each theme.
TEST_P(FocusRingTest, Screenshots) {
    const std::string theme = GetParam();
    const std::string look = theme == "korvelDark" ? "dark" : "light";
    setLook(theme, "100");
    storeCredentials();
    service->seedDemoData();
    openWindow();
    waitForTabs();
    // The ring shows in the active window once keys were used.
    // The window gets the input focus as from a window manager (the test display has none).
    GdkEvent* focusIn = gdk_event_new(GDK_FOCUS_CHANGE);
    // gdk_event_free() drops a reference to the event's window, so the event gets one of its own.
    // Without it the main window's GdkWindow would lose a reference it still needs.
    focusIn->focus_change.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
    focusIn->focus_change.send_event = TRUE;
    focusIn->focus_change.in = TRUE;
    gdk_event_set_device(focusIn, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    // Delivers the event directly, without a turn of the main loop, so the window's active state
    // can be checked right after it.
    gtk_main_do_event(focusIn);
    gdk_event_free(focusIn);
    ASSERT_TRUE(window->is_active());
    window->unset_focus();
    // The first press gives the list the focus on row 0, the second moves it to row 1, and the
    // ring is drawn because keys were used.
    pressKey(*window, GDK_KEY_Down);
    pressKey(*window, GDK_KEY_Down);
    ASSERT_EQ(mainScreen().chatList()->list().focusedIndex(), 1u);
    screenshot("focus-ring-" + look + "-chats");
    pressKey(*window, GDK_KEY_4, GDK_CONTROL_MASK);
    screenshot("focus-ring-" + look + "-settings");
    AlertDialogManager::showAlertDialog(pageStack(), "Leave group", "Do you really want to leave this group?",
                                        std::string("Cancel"), [] {});
    screenshot("focus-ring-" + look + "-dialog");
    // The dialog is closed without an answer, so the window is torn down with no modal left over.
    pageStack().closeModal();
}

INSTANTIATE_TEST_SUITE_P(Themes, FocusRingTest, testing::Values("korvelLight", "korvelDark"));

TEST_F(KeyboardWindowTest, ConversationKeysScrollReachMessagesAndReplyThroughTheMenu) {
    // The messages lie a minute apart from an hour ago: number 0 at now − 3600, number 39 at now −
    // 3600 + 2340 = now − 1260. So they are in the past and their order is clear. They are added
    // before the chat is opened, so its first load finds them.
    const std::int64_t now = Clock::nowSeconds();
    for (int i = 0; i < 40; ++i)
        service->messages.push_back({{"id", 5000 + i},
                                     {"text", "Message number " + std::to_string(i)},
                                     {"senderID", 11},
                                     {"sentTimestamp", now - 3600 + i * 60}});
    window->unset_focus();
    key(GDK_KEY_Down);
    key(GDK_KEY_Return);
    ChatViewController* chat = openChat();
    ASSERT_TRUE(chat);
    // The history is loaded after the page opens. Scrolling can be tested only once there are rows
    // enough to fill the view.
    ASSERT_TRUE(iterateUntil([&] { return chat->messageList().rowsBuilt() > 10; }));
    iterateFor(100);
    EXPECT_TRUE(chat->composer().textField().is_focus());

    // Page Up/Down scroll the history from the text field, towards the oldest and back.
    auto adjustment = chat->messageList().get_vadjustment();
    // An adjustment's value goes up to its upper limit minus the page size, so that is the bottom.
    // Half a pixel of slack covers rounding.
    auto atNewest = [&] {
        return adjustment->get_value() >= adjustment->get_upper() - adjustment->get_page_size() - 0.5;
    };
    ASSERT_TRUE(atNewest());
    const double bottom = adjustment->get_value();
    key(GDK_KEY_Page_Up);
    EXPECT_LT(adjustment->get_value(), bottom);
    key(GDK_KEY_Page_Up);
    // Taken after two steps up, so that one Page Down can be seen to move back towards the newest
    // message.
    const double older = adjustment->get_value();
    key(GDK_KEY_Page_Down);
    EXPECT_GT(adjustment->get_value(), older);
    // The way back may take more steps than the way up, so it goes on until the bottom is reached.
    // The limit of 5 keeps a key without effect from looping forever.
    for (int i = 0; i < 5 && !atNewest(); ++i) key(GDK_KEY_Page_Down);
    EXPECT_TRUE(atNewest());
    EXPECT_TRUE(chat->composer().textField().is_focus()) << "scrolling leaves the focus in the text field";

    // Shift+Tab reaches the newest message, Up the one before; the menu key opens its menu.
    key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    // Message views are counted from the newest, so index 0 is message 5039. GDK reports Shift+Tab
    // as ISO_Left_Tab, hence the key used above.
    EXPECT_TRUE(chat->messageList().viewAt(0)->is_focus());
    key(GDK_KEY_Up);
    Gtk::Widget* focused = window->get_focus();
    ASSERT_TRUE(focused);
    EXPECT_NE(focused, chat->messageList().viewAt(0));
    key(GDK_KEY_Menu);
    ASSERT_TRUE(chat->messageMenu());
    EXPECT_TRUE(chat->messageMenu()->get_visible());
    // The menu's first entry (Reply) has the focus: Enter quotes the message and returns to the text field.
    key(GDK_KEY_Return);
    // The ids run from 5000 to 5039. The focus began on the newest, 5039, and Up went one older,
    // so 5038 is the one quoted.
    EXPECT_EQ(chat->quoteId(), 5038);
    EXPECT_TRUE(chat->composer().textField().is_focus());
    EXPECT_FALSE(chat->messageMenu()->get_visible());

    // Shift+F10 as well as the menu key.
    key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    key(GDK_KEY_F10, GDK_SHIFT_MASK);
    EXPECT_TRUE(chat->messageMenu()->get_visible());
    key(GDK_KEY_Escape);
    EXPECT_FALSE(chat->messageMenu()->get_visible()) << "Escape closes the menu first";
    // The same Escape must not also close the chat: it is used up by the menu, and the depth stays
    // at tabs plus chat.
    EXPECT_EQ(pageStack().depth(), 2u);

    // A right click on a message's (selectable) text opens the message's menu,
    // not the text's own Copy/Select All menu.
    Gtk::Label* text = findLabel(*chat->messageList().viewAt(0));
    ASSERT_TRUE(text);
    GdkWindow* input = nullptr;  // a selectable label takes presses on a window of its own
    // The label has no window for drawing, so get_window() gives its parent's, and the input
    // window is among that one's children. The list is only peeked at and still belongs to GDK, so
    // it is not freed.
    for (GList* l = gdk_window_peek_children(text->get_window()->gobj()); l; l = l->next) {
        gpointer owner = nullptr;
        // GTK stores the owning widget as a window's user data. Comparing it with the label finds
        // the right child among those of other widgets.
        gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
        if (owner == text->gobj()) input = GDK_WINDOW(l->data);
    }
    ASSERT_TRUE(input);
    // A full click, press and release, sent to the label's own input window, where a real pointer
    // would be reported.
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // Again a reference for the event to give up when it is freed; without it, the two rounds
        // would take two references from the label's window.
        event->button.window = GDK_WINDOW(g_object_ref(input));
        event->button.button = GDK_BUTTON_SECONDARY;
        event->button.time = GDK_CURRENT_TIME;
        // Counted from the corner of the event's window, so the click lies just inside the text.
        event->button.x = event->button.y = 3;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    iterateFor(50);
    // It was hidden by Escape before the click, so being visible now is the click's doing.
    EXPECT_TRUE(chat->messageMenu()->get_visible());
    key(GDK_KEY_Escape);
}
