#pragma once

#include <gtkmm/box.h>
#include <gtkmm/stack.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "Service/NotifierManager.h"
#include "Views/PageStack.h"

namespace korvel {

class ChatListViewController;
class EventListViewController;
class ListImageView;
class LoginViewController;
class MainTitleView;
class NotificationListViewController;
class SettingsViewController;
class TabBarView;

// The main screen: the login screen while no credentials are stored,
// otherwise the app bar (own avatar and title), the four tabs and the tab bar
// with unread badges. Brings tabs (and chats) to the front for the bus.
class MainViewController : public Gtk::Box, public PaneAwarePage {
public:
    explicit MainViewController(int initialTab);
    ~MainViewController() override;

    // Tab 0 chats, 1 events, 2 notifications, 3 settings; with tab 0 and a
    // detailId, that chat's conversation opens above the main screen.
    void showTab(int index, std::optional<std::int64_t> detailId = std::nullopt);
    void rebuild();
    // Gives the keyboard focus to the selected tab: its list's row (the row of
    // `chatId` on the chat tab when given), or the tab's first control.
    void focusCurrentTab(std::optional<std::int64_t> chatId = std::nullopt);

    int selectedIndex() const { return selectedIndex_; }
    bool showsLogin() const { return login_ != nullptr; }
    LoginViewController* login() const { return login_.get(); }
    TabBarView* tabBar() const { return tabBar_.get(); }
    MainTitleView* title() const { return title_.get(); }
    ListImageView* avatar() const { return avatar_.get(); }
    // A tab's page, built now if it was not yet (nullptr while the login
    // screen shows).
    Gtk::Widget* tabPage(int index);
    ChatListViewController* chatList();
    EventListViewController* eventList();
    NotificationListViewController* notificationList();
    SettingsViewController* settings();
    // The chat open on the right (or on top in one column), if any.
    std::optional<std::int64_t> openChatId();
    // The pages or the panes changed: the list marks the open chat.
    void panesChanged();
    void setBesideList(bool) override {}
    // The shown tab's name.
    std::string paneName() const override;

private:
    void registerForUpdates();
    // The page stack this screen is the root of (none while it is being made).
    PageStack* holdingStack();
    void buildTabs();
    Gtk::Widget* builtPage(int index) const;
    void buildPage(int index);
    void buildHiddenPagesLater();
    void updateBadgesAndAvatar();
    void select(int index);
    void onResumed();
    void showVersionDialog();
    // The account's store file was replaced: says so once, with what was kept.
    void showRebuiltNotice();
    void focusListAgain();
    // The keyboard starts on the shown tab's list (a start with stored
    // credentials, a sign-in): once its rows are there, unless a control took
    // the focus first.
    void focusListLater();
    void focusListIfNowhere();

    int selectedIndex_;
    Gtk::Stack content_;
    std::unique_ptr<LoginViewController> login_;
    // The tabbed part, created once.
    std::unique_ptr<Gtk::Box> main_;
    std::unique_ptr<Gtk::Box> appBar_;
    std::unique_ptr<Gtk::Box> leading_;
    std::unique_ptr<ListImageView> avatar_;
    std::unique_ptr<MainTitleView> title_;
    std::unique_ptr<Gtk::Stack> pages_;
    std::unique_ptr<ChatListViewController> chats_;
    std::unique_ptr<EventListViewController> events_;
    std::unique_ptr<NotificationListViewController> notifications_;
    std::unique_ptr<SettingsViewController> settings_;
    std::unique_ptr<TabBarView> tabBar_;
    // Only the shown tab is built for the first frame; the others follow
    // once it is out, or at once when asked for.
    sigc::connection firstFrame_;
    sigc::connection hiddenPages_;
    bool focusPending_ = false;
    sigc::connection focusCheck_;
    sigc::connection userActed_;  // a key or a click ends the wait for the list
    sigc::connection launchDetails_;

    ListenerRegistration listeners_;
    int resumeObserver_ = 0;
};

}  // namespace korvel
