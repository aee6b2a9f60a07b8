// The real focus chain of the window as the program hosts it (the application
// inside the engine view): Tab and Shift+Tab as key events over every screen,
// each stop a named, interactive, shown control, the expected controls all
// reached, and the focus never lost when a page, a dialog or a sign-in ends.
#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include <set>

#include "Core/Utf8.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/UserManager.h"
#include "GroupScreensSupport.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/LoginViewController.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/Screens.h"
#include "Views/AlertDialogManager.h"
#include "Views/ChatMessageList.h"
#include "Views/PageStack.h"
#include "support/MainLoop.h"

using namespace korvel;

namespace {

struct Stop {
    Gtk::Widget* widget;
    AtkRole role;
    std::string name;
};

// Roles a user acts on.
bool interactive(AtkRole role) {
    static const std::set<AtkRole> roles = {
        ATK_ROLE_PUSH_BUTTON, ATK_ROLE_TOGGLE_BUTTON, ATK_ROLE_CHECK_BOX, ATK_ROLE_RADIO_BUTTON,
        ATK_ROLE_COMBO_BOX,   ATK_ROLE_ENTRY,         ATK_ROLE_TEXT,      ATK_ROLE_PASSWORD_TEXT,
        ATK_ROLE_SLIDER,      ATK_ROLE_SPIN_BUTTON,   ATK_ROLE_LIST_ITEM, ATK_ROLE_MENU_ITEM,
        ATK_ROLE_LINK,        ATK_ROLE_LABEL,  // a selectable text
    };
    return roles.count(role) > 0;
}

Stop stopOf(Gtk::Widget* widget) {
    // A combo box takes the focus on its inner button; readers are told of the combo box.
    GtkWidget* reported = widget->gobj();
    if (GTK_IS_TOGGLE_BUTTON(reported))
        if (GtkWidget* combo = gtk_widget_get_ancestor(reported, GTK_TYPE_COMBO_BOX)) reported = combo;
    AtkObject* object = gtk_widget_get_accessible(reported);
    const char* name = atk_object_get_name(object);
    return {widget, atk_object_get_role(object), name ? name : ""};
}

std::string describe(const Stop& stop) {
    return std::string(atk_role_get_name(stop.role)) + " \"" + stop.name + "\" (" +
           G_OBJECT_TYPE_NAME(stop.widget->gobj()) + ")";
}

class FocusChain : public test::GroupScreensTest {
protected:
    void SetUp() override {
        GroupScreensTest::SetUp();
        registerScreens();  // the real conversation, not the stand-in
    }
    void key(guint keyval, guint state = 0) {
        if (!window->has_toplevel_focus()) test::activateWindow(*window);
        test::pressKey(*window, keyval, state);
    }
    void typeText(const std::string& text) {
        for (const char* p = text.c_str(); *p; p = utf8Next(p)) key(gdk_unicode_to_keyval(g_utf8_get_char(p)));
    }
    Gtk::Widget* focus() { return window->get_focus(); }
    // The stop is a control a reader can name, shown and with the ring.
    void expectGoodStop(const Stop& stop, const std::string& where) {
        EXPECT_TRUE(interactive(stop.role)) << where << ": Tab stopped on " << describe(stop);
        EXPECT_FALSE(stop.name.empty()) << where << ": Tab stopped on an unnamed " << describe(stop);
        // A page the focus moved into may not be laid out yet on a loaded machine.
        EXPECT_TRUE(test::iterateUntil(
            [&] {
                return stop.widget->get_mapped() && stop.widget->get_allocated_width() > 1 &&
                       stop.widget->get_allocated_height() > 1;
            },
            10000))
            << where << ": Tab stopped on an unseen " << describe(stop);
    }
    // Tab (or Shift+Tab) from the focused control until it comes round again.
    std::vector<Stop> walk(const std::string& where, bool backwards = false) {
        std::vector<Stop> stops;
        Gtk::Widget* start = focus();
        if (!start) {
            ADD_FAILURE() << where << ": nothing has the focus";
            return stops;
        }
        // The control it starts on is a stop too.
        stops.push_back(stopOf(start));
        for (int i = 0; i < 80; ++i) {
            if (backwards)
                key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
            else
                key(GDK_KEY_Tab);
            Gtk::Widget* now = focus();
            if (!now) {
                ADD_FAILURE() << where << ": Tab left the focus nowhere after " << stops.size() << " stops";
                break;
            }
            EXPECT_TRUE(window->get_focus_visible()) << where << ": the focus ring is off";
            if (now == start) return stops;
            for (const Stop& seen : stops)
                if (seen.widget == now) {
                    ADD_FAILURE() << where << ": Tab is caught, back on " << describe(seen)
                                  << " without reaching the start";
                    return stops;
                }
            stops.push_back(stopOf(now));
            expectGoodStop(stops.back(), where);
        }
        ADD_FAILURE() << where << ": Tab never came round";
        return stops;
    }
    // Every name in `names` is a stop (a name ending in "…" is a start).
    static void expectReached(const std::vector<Stop>& stops, std::vector<std::string> names,
                              const std::string& where) {
        for (const std::string& name : names) {
            const bool prefix = name.size() > 3 && name.compare(name.size() - 3, 3, "…") == 0;
            const std::string wanted = prefix ? name.substr(0, name.size() - 3) : name;
            bool found = false;
            for (const Stop& stop : stops) found |= prefix ? stop.name.rfind(wanted, 0) == 0 : stop.name == wanted;
            std::string all;
            for (const Stop& stop : stops) all += describe(stop) + "; ";
            EXPECT_TRUE(found) << where << ": Tab never reaches \"" << name << "\" among " << all;
        }
    }
    // Both ways through the same stops.
    std::vector<Stop> walkBothWays(const std::string& where) {
        std::vector<Stop> forth = walk(where);
        std::vector<Stop> back = walk(where + " (Shift+Tab)", true);
        std::vector<Gtk::Widget*> a, b;
        // Both start on the same control; after it, one is the other reversed.
        for (std::size_t i = 1; i < forth.size(); ++i) a.push_back(forth[i].widget);
        for (std::size_t i = back.size(); i > 1; --i) b.push_back(back[i - 1].widget);
        EXPECT_EQ(a, b) << where << ": Shift+Tab does not go back the way Tab went";
        return forth;
    }
    ListViewController& chatRows() { return mainScreen().chatList()->list(); }
    bool focusOnChatRow() { return chatRows().focusedIndex().has_value(); }
};

TEST_F(FocusChain, LoginByTabAFailedSignInKeepsTheFocusThenTheListHasIt) {
    openWindow();
    waitFor([&] { return mainScreen().showsLogin(); });
    auto* name = dynamic_cast<Gtk::Entry*>(focus());
    ASSERT_TRUE(name) << "the login name has the focus";
    std::vector<Stop> stops = walkBothWays("login");
    expectReached(stops, {"Password", "Login"}, "login");

    // A wrong password: the error is there, and typing goes on in the form.
    typeText("demo");
    key(GDK_KEY_Tab);
    typeText("wrong");
    key(GDK_KEY_Tab);
    ASSERT_EQ(stopOf(focus()).name, "Login");
    key(GDK_KEY_space);
    waitFor([&] { return mainScreen().login() && mainScreen().login()->errorShown(); });
    ASSERT_TRUE(focus() && focus()->get_mapped()) << "the focus is lost after the failed sign-in";
    auto* field = dynamic_cast<Gtk::Entry*>(focus());
    ASSERT_TRUE(field) << "focus on " << describe(stopOf(focus()));
    field->set_text("");
    typeText("korvel-demo");
    EXPECT_EQ(field->get_text(), "korvel-demo");
    key(GDK_KEY_Return);

    // Signed in: the chat list has the focus, the arrows move at once.
    waitFor([&] { return !mainScreen().showsLogin() && focusOnChatRow(); });
    key(GDK_KEY_Down);
    EXPECT_EQ(chatRows().focusedIndex(), 1u);
}

TEST_F(FocusChain, AStartWithStoredCredentialsIsOnTheListAndTabReachesEveryControlOfEveryScreen) {
    openSignedIn();
    waitFor([&] { return focusOnChatRow(); });
    EXPECT_EQ(chatRows().focusedIndex(), 0u);
    key(GDK_KEY_Down);
    EXPECT_EQ(chatRows().focusedIndex(), 1u) << "Down moves at once";

    const std::vector<std::string> tabs = {"Chats…", "Events…", "Messages…", "Settings"};
    std::vector<Stop> chats = walkBothWays("chats");
    std::vector<std::string> expected = tabs;
    expected.push_back("New message");
    expected.push_back("Search messages");
    expectReached(chats, expected, "chats");
    int rows = 0;
    for (const Stop& stop : chats)
        rows += stop.role == ATK_ROLE_PUSH_BUTTON && stop.name.find(", ") != std::string::npos;
    EXPECT_EQ(rows, 1) << "the list is one stop; the arrows move in it";

    for (guint tab : {GDK_KEY_2, GDK_KEY_3, GDK_KEY_4}) {
        key(tab, GDK_CONTROL_MASK);
        const std::string where = "tab " + std::to_string(tab - GDK_KEY_0);
        ASSERT_TRUE(focus()) << where;
        std::vector<Stop> stops = walkBothWays(where);
        expectReached(stops, tabs, where);
        if (tab == GDK_KEY_4) expectReached(stops, {"Chat notifications", "Event reminder, …"}, where);
    }

    // The new chat page, the group's members and settings pages.
    key(GDK_KEY_1, GDK_CONTROL_MASK);
    key(GDK_KEY_n, GDK_CONTROL_MASK);
    waitFor([&] { return pageStack().depth() == 2 && focus(); });
    expectReached(walkBothWays("new chat"), {"Back", "Search name"}, "new chat");
    pageStack().push(screenFactories().groupMembers(nullptr));
    waitFor([&] { return focus() && focus()->is_ancestor(*pageStack().top()); });
    expectReached(walkBothWays("group members"), {"Back"}, "group members");
    std::vector<UserPtr> members = {UserManager::instance().getById(userId("anna"))};
    pageStack().push(screenFactories().groupSettings(nullptr, members));
    waitFor([&] { return focus() && focus()->is_ancestor(*pageStack().top()); });
    expectReached(walkBothWays("group settings"), {"Back", "Group name", "Select group image…"}, "group settings");

    // Back by the Back button: each page gives the focus to the one below.
    for (std::size_t depth : {3u, 2u, 1u}) {
        while (stopOf(focus()).name != "Back") key(GDK_KEY_Tab);
        key(GDK_KEY_space);
        waitFor([&] { return pageStack().depth() == depth; });
        ASSERT_TRUE(focus() && focus()->get_mapped()) << "the focus is lost as the page closes";
        EXPECT_TRUE(focus()->is_ancestor(*pageStack().top()));
    }
}

TEST_F(FocusChain, AConversationReadsItsMessagesAndReachesTheComposerAndDialogsKeepTheFocus) {
    openSignedIn();
    waitFor([&] { return focusOnChatRow(); });
    const auto& items = chatRows().shownItems();
    std::size_t group = 0;
    while (group < items.size() && ChatManager::instance().getById(items[group]->id())->name != "Disposition Nord")
        ++group;
    ASSERT_LT(group, items.size());
    chatRows().focusRow(group);
    key(GDK_KEY_Return);
    auto* chat = top<ChatViewController>();
    ASSERT_TRUE(chat);
    waitFor([&] { return chat->composer().textField().is_focus() && !chat->messageList().rows().empty(); });

    std::vector<Stop> stops = walkBothWays("conversation");
    expectReached(stops, {"Back", "Group menu", "Message", "Attach files", "Send"}, "conversation");
    int messages = 0;
    for (const Stop& stop : stops) {
        if (stop.role != ATK_ROLE_LIST_ITEM) continue;
        ++messages;
        EXPECT_NE(stop.name.find(", "), std::string::npos) << "a message reads as a sentence: " << stop.name;
    }
    EXPECT_EQ(messages, 1) << "the messages are one stop; the arrows move in them";

    // A dialog keeps Tab among its buttons and gives the focus back as it closes.
    Gtk::Widget* before = focus();
    AlertDialogManager::showAlertDialog(pageStack(), "Leave group", "Really?", std::string("Cancel"), [] {});
    ASSERT_TRUE(focus() && focus()->is_ancestor(*pageStack().modal()));
    std::vector<Stop> dialog = walkBothWays("dialog");
    expectReached(dialog, {"Cancel"}, "dialog");
    for (const Stop& stop : dialog)
        EXPECT_TRUE(stop.widget->is_ancestor(*pageStack().modal())) << "Tab left the dialog: " << describe(stop);
    key(GDK_KEY_Escape);
    EXPECT_FALSE(pageStack().modal());
    EXPECT_EQ(focus(), before);
}

}  // namespace
