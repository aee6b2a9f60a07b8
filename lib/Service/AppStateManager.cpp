/*
 * Tracks whether the application is active and calls observers when it turns active. Both kinds of
 * observer share one id sequence and one map; a second map marks those that also want the first
 * activation.
 */
#include "Service/AppStateManager.h"

#include <vector>

#include "Service/NotifierManager.h"

namespace korvel {

AppStateManager& AppStateManager::instance() {
    static AppStateManager* manager = new AppStateManager();
    return *manager;
}

void AppStateManager::updateBadges() {
    NotifierManager::instance().notifyListeners(NotifierEvent::badgesShouldUpdate);
}

void AppStateManager::setActive(bool active) {
    // A repeated report of the same state must not call the observers again.
    if (active == active_) return;
    active_ = active;
    if (!active) return;
    bool again = everActive_;
    everActive_ = true;
    // Observers may remove themselves (or others) while being called.
    std::vector<int> ids;
    for (const auto& [id, observer] : observers_)
        if (again || everyActivation_.contains(id)) ids.push_back(id);
    for (int id : ids) {
        // Looked up again because an earlier observer may have removed this one; the copy keeps
        // the function alive if it removes itself.
        auto it = observers_.find(id);
        if (it == observers_.end()) continue;
        ResumeObserver observer = it->second;
        observer();
    }
}

int AppStateManager::addActivationObserver(ResumeObserver observer) {
    int id = addResumeObserver(std::move(observer));
    everyActivation_[id] = true;
    return id;
}

int AppStateManager::addResumeObserver(ResumeObserver observer) {
    int id = nextObserverId_++;
    observers_[id] = std::move(observer);
    return id;
}

void AppStateManager::removeResumeObserver(int id) {
    observers_.erase(id);
    everyActivation_.erase(id);
}

// The id counter runs on, so an id from before the reset cannot match a later observer.
void AppStateManager::resetForTesting() {
    active_ = false;
    everActive_ = false;
    observers_.clear();
    everyActivation_.clear();
}

}  // namespace korvel
