#include "Service/AppStateManager.h"

#include "Service/NotifierManager.h"

namespace korvel {

AppStateManager& AppStateManager::instance() {
    static AppStateManager* manager = new AppStateManager();
    return *manager;
}

void AppStateManager::updateBadges() { NotifierManager::instance().notifyListeners(NotifierEvent::badgesShouldUpdate); }

}  // namespace korvel
