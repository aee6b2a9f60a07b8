#include "Service/NotifierManager.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Core/Log.h"

namespace korvel {

namespace {
const char* const eventNames[notifierEventCount] = {
    "chatsUpdated",        "eventsUpdated",      "notificationsUpdated",   "notificationsCleared", "loginUpdated",
    "chatMessagesUpdated", "badgesShouldUpdate", "newAppVersionAvailable", "themeChanged",         "loadingStarted",
    "loadingFinished",     "appBecameActive",    "appBecameInactive",      "reachabilityChanged",  "localStoreRebuilt",
};

template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        debugLog(e.what());
    } catch (...) {
        debugLog("unknown exception on the event bus");
    }
}
}  // namespace

std::string toString(NotifierEvent event) {
    return std::string("NotifierEvent.") + eventNames[static_cast<std::size_t>(event)];
}

void Notifier::add(Listener listener) {
    entries_.push_back({nextSerial_++, std::move(listener)});
}

// Takes out the first match only; a listener added twice needs two removals. An unknown one is
// ignored.
void Notifier::remove(const Listener& listener) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.listener == listener; });
    if (it != entries_.end()) entries_.erase(it);
}

// Compared by serial, not by listener: one removed and added again during a pass has a new serial
// and waits for the next pass.
bool Notifier::contains(std::uint64_t serial) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.serial == serial; });
}

void Notifier::notify() {
    // The pass calls those registered when it starts, skipping any removed
    // before their turn; the snapshot keeps each callback alive while it runs.
    const std::vector<Entry> snapshot = entries_;
    // With A, B and C registered, if A removes B and adds D, this pass runs A and C. D first runs
    // at the next notify.
    for (const auto& entry : snapshot) {
        if (!contains(entry.serial)) continue;
        // Guarded one by one, so a listener that throws does not keep the later ones from running.
        guarded([&] { (*entry.listener)(); });
    }
}

NotifierManager& NotifierManager::instance() {
    static NotifierManager* bus = new NotifierManager();  // lives until the process ends
    return *bus;
}

void NotifierManager::addListener(NotifierEvent event, Listener listener) {
    guarded([&] { notifiers_[static_cast<std::size_t>(event)].add(std::move(listener)); });
}

void NotifierManager::removeListener(NotifierEvent event, const Listener& listener) {
    guarded([&] { notifiers_[static_cast<std::size_t>(event)].remove(listener); });
}

void NotifierManager::notifyListeners(NotifierEvent event, ChangeSubject subject) {
    // A listener may announce a change of its own: each delivery sees its subject.
    ChangeSubject outer = std::exchange(subject_, std::move(subject));
    guarded([&] { notifiers_[static_cast<std::size_t>(event)].notify(); });
    subject_ = std::move(outer);
}

// Without a switcher set, the request is dropped, not kept for later.
void NotifierManager::showTab(int index, std::optional<std::int64_t> detailId) {
    guarded([&] {
        if (!tabSwitcher_) return;
        auto switcher = tabSwitcher_;  // the switcher may replace itself
        switcher(index, detailId);
    });
}

std::size_t NotifierManager::listenerCount(NotifierEvent event) const {
    return notifiers_[static_cast<std::size_t>(event)].size();
}

// The same listener goes to the bus and into registered_, since removal finds it by comparison.
void ListenerRegistration::listen(NotifierEvent event, std::function<void()> callback) {
    auto listener = makeListener(std::move(callback));
    NotifierManager::instance().addListener(event, listener);
    registered_.emplace_back(event, std::move(listener));
}

void ListenerRegistration::listen(NotifierEvent event, std::function<void(const ChangeSubject&)> callback) {
    listen(event, std::function<void()>(
                      [callback = std::move(callback)] { callback(NotifierManager::instance().subject()); }));
}

void ListenerRegistration::clear() {
    for (auto& [event, listener] : registered_) NotifierManager::instance().removeListener(event, listener);
    registered_.clear();
}

}  // namespace korvel
