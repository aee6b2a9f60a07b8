/*
 * Holds one process-wide reachable flag and tells reachabilityChanged listeners after a different
 * value is stored; repeated values are ignored.
 */
#include "Service/Reachability.h"

#include "Service/NotifierManager.h"

namespace korvel {

Reachability& Reachability::instance() {
    static Reachability* reachability = new Reachability();
    return *reachability;
}

void Reachability::setReachable(bool reachable) {
    if (reachable == reachable_) return;
    reachable_ = reachable;
    NotifierManager::instance().notifyListeners(NotifierEvent::reachabilityChanged);
}

}  // namespace korvel
