#include "ViewControllers/MainViewController.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <utility>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Localization/StoreRebuiltText.h"
#include "Service/AppStateManager.h"
#include "Service/SettingsManager.h"
#include "Session/LocalCache.h"
#include "Session/PlatformNotificationManager.h"
#include "Session/UpdateManager.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/EventListViewController.h"
#include "ViewControllers/LoginViewController.h"
#include "ViewControllers/Navigation.h"
#include "ViewControllers/NotificationListViewController.h"
#include "ViewControllers/SettingsViewController.h"
#include "Views/Accessibility.h"
#include "Views/AlertDialogManager.h"
#include "Views/ListImageView.h"
#include "Views/MainTitleView.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/TabBarView.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {
// Destroyed on the next main-loop turn: the screen may be inside its own handler.
template <class T>
void destroyLater(std::unique_ptr<T> widget) {
    // An empty pointer is a no-op. The widget is released to a raw pointer because the slot must
    // be copyable, which a lambda holding a unique_ptr is not; the idle handler is then the sole
    // owner.
    if (!widget) return;
    auto* raw = widget.release();
    Glib::signal_idle().connect_once([raw] { delete raw; });
}
}  // namespace

namespace {
// A clicked desktop notification brings the window to the front with the
// token the server sent, so focus stealing prevention lets it have the focus.
void raiseForNotification(Gtk::Widget& screen) {
    // Takes the token and clears it in one step, so one click raises the window once and later tab
    // switches from inside the program do not.
    auto token = std::exchange(PlatformNotificationManager::instance().activationToken, std::nullopt);
    if (!token) return;
    auto* window = dynamic_cast<Gtk::Window*>(screen.get_toplevel());
    if (!window || !window->get_realized()) return;
    // An empty token still brings the window up, only without a startup id.
    if (!token->empty()) window->set_startup_id(*token);
    window->present();
}
}  // namespace

MainViewController::MainViewController(int initialTab)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), selectedIndex_(std::clamp(initialTab, 0, 3)) {
    addClass(*this, "page");
    content_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
    pack_start(content_, Gtk::PACK_EXPAND_WIDGET);
    content_.show();
    resumeObserver_ = AppStateManager::instance().addResumeObserver([this] { onResumed(); });
    NotifierManager::instance().setSelectedTab(selectedIndex_);
    registerForUpdates();
    rebuild();
}

MainViewController::~MainViewController() {
    launchDetails_.disconnect();
    focusCheck_.disconnect();
    userActed_.disconnect();
    firstFrame_.disconnect();
    hiddenPages_.disconnect();
    listeners_.clear();
    NotifierManager::instance().setTabSwitcher(nullptr);
    AppStateManager::instance().removeResumeObserver(resumeObserver_);
}

void MainViewController::registerForUpdates() {
    listeners_.clear();
    NotifierManager::instance().setTabSwitcher([this](int index, std::optional<std::int64_t> detailId) {
        raiseForNotification(*this);
        showTab(index, detailId);
    });
    listeners_.listen(NotifierEvent::loginUpdated, [this] { rebuild(); });
    for (NotifierEvent event : {NotifierEvent::chatsUpdated, NotifierEvent::eventsUpdated,
                                NotifierEvent::notificationsUpdated, NotifierEvent::loadingFinished})
        listeners_.listen(event, [this] {
            focusListLater();
            showRebuiltNotice();
        });
    listeners_.listen(NotifierEvent::localStoreRebuilt, [this] { showRebuiltNotice(); });
    listeners_.listen(NotifierEvent::badgesShouldUpdate, [this] { rebuild(); });
    listeners_.listen(NotifierEvent::newAppVersionAvailable, [this] { showVersionDialog(); });
}

void MainViewController::rebuild() {
    const auto& settings = SettingsManager::instance();
    if (!settings.hasLoginCredentials() && !settings.awaitingStoredPassword()) {
        if (!login_) {
            login_ = std::make_unique<LoginViewController>();
            content_.add(*login_);
            login_->show();
        }
        content_.set_visible_child(*login_);
        // The account's pages go with it (side by side a chat may be open beside the settings).
        if (PageStack* stack = holdingStack()) {
            stack->popToRoot();
            stack->setTwoPanesAllowed(false);
        }
        return;
    }
    if (PageStack* stack = holdingStack()) stack->setTwoPanesAllowed(true);
    if (!main_ || login_) focusPending_ = true;
    if (!main_) buildTabs();
    // Left in the login page, the focus would be moved by the swap onto the
    // tab's first control before the list has rows; the list takes it below.
    if (focusPending_ && login_ && content_.get_visible_child() == login_.get())
        if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
    content_.set_visible_child(*main_);
    // The list pane is named after the shown tab, which the sign-in screen had not.
    if (PageStack* stack = holdingStack()) stack->renamePanes();
    focusListLater();
    if (login_) {
        content_.remove(*login_);
        destroyLater(std::move(login_));
    }
    updateBadgesAndAvatar();
    showRebuiltNotice();
}

void MainViewController::buildTabs() {
    const ATheme& theme = currentTheme();
    main_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);

    // App bar: own avatar, then the title aligned with the rows' text.
    appBar_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    addClass(*appBar_, "appbar");
    const int barHeight = px(theme.scaledSize(56));
    appBar_->set_size_request(-1, barHeight);
    leading_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    leading_->set_size_request(barHeight, barHeight);
    avatar_ = std::make_unique<ListImageView>(nullptr, TextStyles::listImageMedium);
    const int side = barHeight - 2 * px(theme.getBoxPadding(Sizes::titleBar));
    avatar_->set_size_request(side, side);
    avatar_->set_valign(Gtk::ALIGN_CENTER);
    avatar_->set_margin_start(px(theme.getBoxPadding(Sizes::medium)));
    leading_->pack_start(*avatar_, Gtk::PACK_SHRINK);
    leading_->set_no_show_all(true);
    avatar_->show();
    appBar_->pack_start(*leading_, Gtk::PACK_SHRINK);
    title_ = std::make_unique<MainTitleView>();
    title_->set_margin_start(std::max(0, px(theme.getElementSize(Elements::listItemRow)) - barHeight));
    title_->set_margin_end(px(theme.getTextPadding(Sizes::medium)));
    appBar_->pack_start(*title_, Gtk::PACK_EXPAND_WIDGET);
    main_->pack_start(*appBar_, Gtk::PACK_SHRINK);

    pages_ = std::make_unique<Gtk::Stack>();
    pages_->set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
    main_->pack_start(*pages_, Gtk::PACK_EXPAND_WIDGET);

    tabBar_ = std::make_unique<TabBarView>(std::vector<TabBarView::Tab>{{Icon::chatBubble, uiText(Txt::tabChats)},
                                                                        {Icon::calendar, uiText(Txt::tabEvents)},
                                                                        {Icon::envelope, uiText(Txt::tabMessages)},
                                                                        {Icon::gear, uiText(Txt::tabSettings)}},
                                           selectedIndex_, [this](int index) { select(index); });
    main_->pack_start(*tabBar_, Gtk::PACK_SHRINK);

    main_->show_all();
    main_->signal_map().connect([this] {
        focusListLater();
        // Not within the map itself, whose handlers must not add to the page stack.
        Glib::signal_idle().connect_once(sigc::mem_fun(*this, &MainViewController::showRebuiltNotice));
    });
    // What launched the program (a notification, `--chat ID`) is shown once
    // the tabs are: a chat opens in the window's page stack, which does not
    // hold this screen while it is being made. After the map, whose handlers
    // must not add pages.
    launchDetails_ = main_->signal_map().connect([this] {
        launchDetails_.disconnect();
        launchDetails_ = Glib::signal_idle().connect([] {
            PlatformNotificationManager::instance().handleLaunchDetails();
            return false;
        });
    });
    buildPage(selectedIndex_);
    pages_->set_visible_child(*builtPage(selectedIndex_));
    content_.add(*main_);
    buildHiddenPagesLater();
}

// Only looks up; nullptr means that the page has not been built yet or that the index is out of
// range.
Gtk::Widget* MainViewController::builtPage(int index) const {
    switch (index) {
        case 0: return chats_.get();
        case 1: return events_.get();
        case 2: return notifications_.get();
        case 3: return settings_.get();
        default: return nullptr;
    }
}

void MainViewController::buildPage(int index) {
    if (!pages_ || index < 0 || index > 3 || builtPage(index)) return;
    switch (index) {
        case 0:
            chats_ = std::make_unique<ChatListViewController>();
            chats_->list().isSelected = [this](const IListEntity& entity) {
                const std::optional<std::int64_t> open = openChatId();
                return open && entity.id() == *open && dynamic_cast<const Chat*>(&entity);
            };
            break;
        case 1: events_ = std::make_unique<EventListViewController>(); break;
        case 2: notifications_ = std::make_unique<NotificationListViewController>(); break;
        default: settings_ = std::make_unique<SettingsViewController>(); break;
    }
    Gtk::Widget& page = *builtPage(index);
    pages_->add(page);
    // In tab order among the pages built so far, as if all were built at once.
    int position = 0;
    for (int i = 0; i < index; ++i)
        if (builtPage(i)) ++position;
    pages_->child_property_position(page) = position;
    page.show();
}

void MainViewController::buildHiddenPagesLater() {
    firstFrame_ = main_->signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
            // Disconnects on the first draw, so the idle work below is started only once.
            firstFrame_.disconnect();
            // Below the redraw's priority: one page per turn, after the frame.
            hiddenPages_ = Glib::signal_idle().connect(
                [this] {
                    // Each turn looks again from 0 and builds the first page still missing, so
                    // pages opened by the user meanwhile are skipped. Starting on tab 0, the turns
                    // build 1, 2 and 3, and a fourth finds nothing and removes the source by
                    // returning false.
                    for (int i = 0; i < 4; ++i)
                        if (!builtPage(i)) {
                            buildPage(i);
                            return true;
                        }
                    return false;
                },
                Glib::PRIORITY_LOW);
            return false;
        },
        /*after=*/true);
}

std::optional<std::int64_t> MainViewController::openChatId() {
    PageStack* stack = holdingStack();
    if (!stack) return std::nullopt;
    const auto pages = stack->detailPages();
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        if (auto* chat = dynamic_cast<ChatViewController*>(*it); chat && chat->chatId() != 0) return chat->chatId();
    return std::nullopt;
}

std::string MainViewController::paneName() const {
    static constexpr Txt names[] = {Txt::tabChats, Txt::tabEvents, Txt::tabMessages, Txt::tabSettings};
    return main_ ? uiText(names[selectedIndex_]) : std::string();
}

void MainViewController::panesChanged() {
    if (chats_) chats_->list().refreshSelection();
}

// Builds the page if needed. The result is still nullptr before the tabs exist or for an index
// outside 0..3.
Gtk::Widget* MainViewController::tabPage(int index) {
    buildPage(index);
    return builtPage(index);
}

// Like the getters after it, builds its page on first use and returns nullptr as long as only the
// login page has been shown.
ChatListViewController* MainViewController::chatList() {
    buildPage(0);
    return chats_.get();
}

EventListViewController* MainViewController::eventList() {
    buildPage(1);
    return events_.get();
}

NotificationListViewController* MainViewController::notificationList() {
    buildPage(2);
    return notifications_.get();
}

SettingsViewController* MainViewController::settings() {
    buildPage(3);
    return settings_.get();
}

// Focuses the row of the given chat if the list has it, else the list's current row. A tab without
// a list, or with an empty one, gives the focus to its first control instead.
void MainViewController::focusCurrentTab(std::optional<std::int64_t> chatId) {
    if (!main_) return;
    buildPage(selectedIndex_);
    ListViewController* list = nullptr;
    switch (selectedIndex_) {
        case 0: list = &chats_->list(); break;
        case 1: list = &events_->list(); break;
        case 2: list = &notifications_->list(); break;
        default: break;
    }
    if (list && !list->shownItems().empty()) {
        const auto& items = list->shownItems();
        // Without a chatId the loop ends at once. The cast matters because an entity of another
        // kind could carry the same id.
        for (std::size_t i = 0; chatId && i < items.size(); ++i)
            if (items[i]->id() == *chatId && dynamic_cast<const Chat*>(items[i].get())) {
                list->focusRow(i);
                return;
            }
        list->focusCurrentRow();
        return;
    }
    if (Gtk::Widget* page = tabPage(selectedIndex_)) page->child_focus(Gtk::DIR_TAB_FORWARD);
}

// Several events in a row share one idle call: while it is waiting, further calls add nothing.
void MainViewController::focusListLater() {
    // After the lists have taken the update in and laid their rows out.
    if (focusPending_ && !focusCheck_.connected())
        focusCheck_ = Glib::signal_idle().connect(
            [this] {
                focusListIfNowhere();
                return false;
            },
            Glib::PRIORITY_LOW);
}

// One attempt to put the focus into the list. Returning with focusPending_ still true means "try
// again on the next event"; setting it to false ends the search until rebuild() asks anew.
void MainViewController::focusListIfNowhere() {
    if (!focusPending_ || !main_ || !main_->get_mapped()) return;
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    if (!window) return;
    // Until the user acts, a control that got the focus by itself (the
    // window's first control as it opened) holds it only until the rows come.
    if (!userActed_.connected()) {
        auto acted = [this](GdkEvent*) {
            focusPending_ = false;
            return false;
        };
        // Connected ahead of the window's own handling, so a key or button press ends the search
        // even if a widget consumes it.
        userActed_ = window->signal_event().connect(
            [acted](GdkEvent* event) {
                // The result is false in either case, as acted() returns false too, so the event
                // goes on to its usual target.
                return (event->type == GDK_KEY_PRESS || event->type == GDK_BUTTON_PRESS) && acted(event);
            },
            false);
    }
    // A page or dialog above the tabs owns the focus; the search is given up rather than
    // postponed.
    if (PageStack* stack = PageStack::of(*this); stack && (stack->depth() > 1 || stack->modal())) {
        focusPending_ = false;
        return;
    }
    buildPage(selectedIndex_);
    ListViewController* list = selectedIndex_ == 0   ? &chats_->list()
                               : selectedIndex_ == 1 ? &events_->list()
                               : selectedIndex_ == 2 ? &notifications_->list()
                                                     : nullptr;
    if (list && list->shownItems().empty()) {
        // Until the rows arrive, the tab's first control holds the focus.
        if (!window->get_focus()) focusCurrentTab();
        return;
    }
    focusCurrentTab();
    // Rows exist only once laid out: until then the list takes no focus, and
    // tries again as they are made.
    if (list && !list->focusedIndex()) {
        // The callback stays set after success, which is harmless: focusListLater() returns at
        // once when nothing is pending.
        list->onRowsBound = [this] { focusListLater(); };
        return;
    }
    focusPending_ = false;
    userActed_.disconnect();
}

// Needs the tab bar and avatar, so rebuild() calls it only on the path where the tabs exist.
void MainViewController::updateBadgesAndAvatar() {
    tabBar_->setBadge(0, ChatManager::instance().unreadChatsCount);
    tabBar_->setBadge(1, EventManager::instance().unreadEventsCount);
    // The count is 64 bits wide and is capped at 1 << 30 before the cast, so 5000000000 shows as
    // 1073741824 instead of overflowing an int.
    tabBar_->setBadge(2,
                      static_cast<int>(std::min<std::int64_t>(NotificationManager::instance().unreadCount, 1 << 30)));
    const UserPtr& own = UserManager::instance().ownUser();
    if (own) {
        if (avatar_->entity() != own) avatar_->setEntity(own);
        leading_->show();
    } else {
        leading_->hide();
    }
}

void MainViewController::select(int index) {
    selectedIndex_ = index;
    NotifierManager::instance().setSelectedTab(index);
    if (tabBar_) tabBar_->setSelected(index);
    if (pages_) pages_->set_visible_child(*tabPage(index));
    if (PageStack* stack = holdingStack()) stack->renamePanes();
}

void MainViewController::showTab(int index, std::optional<std::int64_t> detailId) {
    if (index < 0 || index > 3) return;
    select(index);
    PageStack* stack = PageStack::of(*this);
    if (!detailId || index != 0) {
        // Side by side what the chats opened stays on the right, beside any tab.
        if (stack && stack->sideBySide()) {
            while (stack->depth() > 1 && stack->sideOf(*stack->top()) == PageStack::Side::list) stack->pop();
            stack->closeModal();
        } else if (stack) {
            stack->popToRoot();
        }
        rebuild();
        return;
    }
    if (!stack) return;
    if (auto& open = screenFactories().chat)
        stack->openAboveRoot(open(*detailId, nullptr));
    else
        stack->popToRoot();
}

PageStack* MainViewController::holdingStack() {
    for (Gtk::Widget* w = get_parent(); w; w = w->get_parent())
        if (auto* stack = dynamic_cast<PageStack*>(w)) return stack;
    return nullptr;
}

void MainViewController::onResumed() {
    UpdateManager::instance().startForegroundUpdates();
    NotifierManager::instance().notifyListeners(NotifierEvent::appBecameActive);
    SettingsManager::instance().handleBrightnessChange();
}

void MainViewController::showRebuiltNotice() {
    // Told on the shown main screen, never over the sign-in or another dialog
    // (the next update tries again).
    if (!main_ || login_ || !main_->get_mapped()) return;
    PageStack* stack = PageStack::of(*this);
    if (!stack || stack->modal()) return;
    const auto rebuilt = LocalCache::takeRebuilt();
    if (!rebuilt) return;
    const std::string text = storeRebuiltText(uiTexts(), rebuilt->messages, rebuilt->drafts);
    const bool focusWasPending = focusPending_;
    AlertDialogManager::showAlertDialog(*stack, uiText(Txt::storeRebuiltTitle), text);
    // A reader speaks it as it appears, besides the focused OK.
    announce(*stack, text);
    // At a start, the list still takes the focus once the notice is closed.
    if (focusWasPending && stack->modal())
        stack->modal()->signal_unmap().connect(sigc::mem_fun(*this, &MainViewController::focusListAgain));
}

void MainViewController::focusListAgain() {
    focusPending_ = true;
    focusListLater();
}

// Without a page stack there is nowhere to show a dialog, so nothing happens. Missing app info is
// reported as being up to date.
void MainViewController::showVersionDialog() {
    PageStack* stack = PageStack::of(*this);
    if (!stack) return;
    const auto& info = UpdateManager::instance().latestAppInfo();
    if (!info) {
        AlertDialogManager::showAlertDialog(*stack, uiText(Txt::versionUpToDateTitle),
                                            uiText(Txt::versionUpToDateText));
        return;
    }
    // Optional fields that are absent become empty strings, so the sentence around them stays
    // whole.
    std::string text = uiText(Txt::newVersionIntro) + info->downloadUrl.value_or("") + uiText(Txt::newVersionCurrent) +
                       UpdateManager::version + uiText(Txt::newVersionNew) + info->version.value_or("") +
                       uiText(Txt::newVersionInfo) + info->infoUrl.value_or("");
    AlertDialogManager::showAlertDialog(*stack, uiText(Txt::newVersionTitle), text);
}

}  // namespace korvel
