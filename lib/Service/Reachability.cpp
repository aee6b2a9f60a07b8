#include "Service/Reachability.h"

#include <vector>

namespace korvel {

Reachability& Reachability::instance() {
    static Reachability* reachability = new Reachability();
    return *reachability;
}

void Reachability::setReachable(bool reachable) {
    if (reachable == reachable_) return;
    reachable_ = reachable;
    // Observers may remove themselves while being called.
    std::vector<int> ids;
    for (const auto& [id, observer] : observers_) ids.push_back(id);
    for (int id : ids) {
        auto it = observers_.find(id);
        if (it == observers_.end()) continue;
        Observer observer = it->second;
        observer();
    }
}

int Reachability::addObserver(Observer observer) {
    int id = nextId_++;
    observers_[id] = std::move(observer);
    return id;
}

void Reachability::removeObserver(int id) {
    observers_.erase(id);
}

}  // namespace korvel
