// A start whose account file had to be set aside (a newer version wrote it)
// says once, in a dialog a screen reader hears, that the local copy was
// rebuilt and what of it was kept; the list takes the focus once it is closed.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "EntityManagers/MessageManager.h"
#include "EntityManagers/OutboxManager.h"
#include "MainWindowSupport.h"
#include "Net/ServiceConfig.h"
#include "Service/SettingsManager.h"
#include "Store/LocalStore.h"
#include "Store/Outbox.h"
#include "Store/StoreSchema.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ListViewController.h"
#include "ViewControllers/MainViewController.h"
#include "Views/Accessibility.h"
#include "Views/ChatItemView.h"
#include "Views/PageStack.h"
#include "Views/TextWithLinks.h"
#include "Views/UiTexts.h"
#include "support/MainLoop.h"

namespace korvel::test {
namespace {

template <class T>
void collect(Gtk::Widget& widget, std::vector<T*>& out) {
    if (auto* w = dynamic_cast<T*>(&widget)) out.push_back(w);
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children()) collect(*child, out);
}

AtkRole roleOf(Gtk::Widget& widget) {
    return atk_object_get_role(gtk_widget_get_accessible(widget.gobj()));
}

class StoreRebuiltNoticeTest : public MainWindowTest {
protected:
    // The last run's file as a newer version left it: two messages that
    // wait for the user and a draft.
    void leaveNewerFile() {
        const std::string user = SettingsManager::getV("username").value_or("");
        std::string path;
        {
            LocalStore store(ServiceConfig::current().host, user);
            path = store.path();
            ASSERT_TRUE(store.setDraft(100, "half written", std::nullopt));
            OutboxStore outbox(path);
            // One the service refused; one kept earlier without the files it had.
            for (auto [text, reason] : {std::pair<const char*, std::string>{"refused", "1201"},
                                        {"files lost", std::string(kFilesUnreadable)}}) {
                OutboxEntry entry;
                entry.chatId = 101;
                entry.text = text;
                entry.state = OutboxState::refused;
                entry.reason = reason;
                ASSERT_TRUE(outbox.add(entry));
            }
        }
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        db.exec("PRAGMA user_version = " + std::to_string(store::kSchemaVersion + 1));
    }
};

TEST_F(StoreRebuiltNoticeTest, SaysOnceWhatWasKeptAndAReaderHearsIt) {
    storeCredentials();
    service->seedDemoData();
    leaveNewerFile();
    openWindow();
    ASSERT_TRUE(iterateUntil([&] { return pageStack().modal() != nullptr; }));
    const std::string text = "The local copy of your messages was rebuilt. 2 unsent messages and 1 draft were kept.";
    Gtk::Widget& dialog = *pageStack().modal();
    std::vector<Gtk::Label*> labels;
    collect(dialog, labels);
    std::vector<std::string> shown;
    for (Gtk::Label* label : labels) shown.push_back(label->get_text());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Local copy rebuilt"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end());
    EXPECT_EQ(OutboxManager::instance().count(), 2u);
    EXPECT_EQ(MessageManager::instance().getMessageDraft(100), "half written");
    for (auto [language, said] : {std::pair{"en", "Not sent: its files could not be read"},
                                  {"de", "Nicht gesendet: ihre Dateien konnten nicht gelesen werden"}}) {
        setInterfaceLanguageForTesting(language);
        ChatItemView bubble(OutboxManager::instance().messages(101).front(), true, false);
        EXPECT_EQ(bubble.timeLabel().get_text(), said);
    }
    setInterfaceLanguageForTesting("en");

    // A reader: the dialog is an alert named by its title, the focus on its
    // OK, and the text spoken as a notification as it appears.
    EXPECT_EQ(roleOf(dialog), ATK_ROLE_ALERT);
    EXPECT_EQ(accessibleName(dialog), "Local copy rebuilt");
    auto* ok = dynamic_cast<Gtk::Button*>(window->get_focus());
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->is_ancestor(dialog));
    EXPECT_EQ(ok->get_label(), "OK");
    std::vector<Gtk::Label*> everywhere;
    collect(*window, everywhere);
    bool spoken = false;
    for (Gtk::Label* label : everywhere)
        spoken = spoken ||
                 (roleOf(*label) == ATK_ROLE_NOTIFICATION && label->get_visible() && accessibleName(*label) == text);
    EXPECT_TRUE(spoken);
    ASSERT_TRUE(waitForPaint(GTK_WIDGET(window->gobj())));
    screenshot("store-rebuilt-notice");

    ok->clicked();
    EXPECT_EQ(pageStack().modal(), nullptr);
    waitForTabs();
    ListViewController& list = mainScreen().chatList()->list();
    ASSERT_TRUE(iterateUntil([&] { return list.focusedIndex().has_value(); }));
    Gtk::Widget* focus = window->get_focus();
    EXPECT_TRUE(focus && focus->is_ancestor(list)) << "the start's focus on the list";

    // Shown once: a later update, and a later start, say nothing more.
    NotifierManager::instance().notifyListeners(NotifierEvent::chatsUpdated);
    EXPECT_EQ(pageStack().modal(), nullptr);
    closeWindow();
    openWindow();
    waitForTabs();
    EXPECT_EQ(pageStack().modal(), nullptr);
    EXPECT_EQ(OutboxManager::instance().count(), 2u);
}

}  // namespace
}  // namespace korvel::test
