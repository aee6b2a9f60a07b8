#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

enum class NotifierEvent {
    chatsUpdated,
    eventsUpdated,
    notificationsUpdated,
    notificationsCleared,
    loginUpdated,
    chatMessagesUpdated,
    badgesShouldUpdate,
    newAppVersionAvailable,
    themeChanged,
    loadingStarted,
    loadingFinished,
    appBecameActive,
    appBecameInactive,
    reachabilityChanged,
    localStoreRebuilt,
};
inline constexpr std::size_t notifierEventCount = 15;

// "NotifierEvent.chatsUpdated" and so on.
std::string toString(NotifierEvent event);

// What a change event is about, for listeners that care about one chat. An
// empty chat id: any chat may have changed.
struct ChangeSubject {
    std::optional<std::int64_t> chatId;
};

// A listener is identified by its shared callback object, so the same one can
// be registered twice and removed once.
using Listener = std::shared_ptr<const std::function<void()>>;
inline Listener makeListener(std::function<void()> f) {
    return std::make_shared<const std::function<void()>>(std::move(f));
}

// One event's listener list.
class Notifier {
public:
    void add(Listener listener);
    void remove(const Listener& listener);
    void notify();
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint64_t serial;
        Listener listener;
    };
    bool contains(std::uint64_t serial) const;
    std::vector<Entry> entries_;
    std::uint64_t nextSerial_ = 0;
};

// The application's event bus, plus the main screen's tab switcher.
class NotifierManager {
public:
    using TabSwitcher = std::function<void(int index, std::optional<std::int64_t> detailId)>;

    static NotifierManager& instance();

    void addListener(NotifierEvent event, Listener listener);
    void removeListener(NotifierEvent event, const Listener& listener);
    void notifyListeners(NotifierEvent event, ChangeSubject subject = {});
    // The subject of the event being delivered (empty outside a delivery).
    const ChangeSubject& subject() const { return subject_; }

    void showTab(int index, std::optional<std::int64_t> detailId = std::nullopt);
    void setTabSwitcher(TabSwitcher switcher) { tabSwitcher_ = std::move(switcher); }
    bool hasTabSwitcher() const { return bool(tabSwitcher_); }

    int selectedTab() const { return selectedTab_; }
    void setSelectedTab(int index) { selectedTab_ = index; }

    std::size_t listenerCount(NotifierEvent event) const;

private:
    NotifierManager() = default;
    std::array<Notifier, notifierEventCount> notifiers_;
    TabSwitcher tabSwitcher_;
    int selectedTab_ = 0;
    ChangeSubject subject_;
};

// Holds listener registrations and removes them when it goes away (screens).
class ListenerRegistration {
public:
    ListenerRegistration() = default;
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;
    ~ListenerRegistration() { clear(); }

    void listen(NotifierEvent event, std::function<void()> callback);
    // The callback is given what the event is about.
    void listen(NotifierEvent event, std::function<void(const ChangeSubject&)> callback);
    void clear();

private:
    std::vector<std::pair<NotifierEvent, Listener>> registered_;
};

}  // namespace korvel
