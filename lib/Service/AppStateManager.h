#pragma once

#include <functional>
#include <map>

namespace korvel {

// Whether the window is in the foreground, and the request to refresh badges.
class AppStateManager {
public:
    static AppStateManager& instance();

    // True unless the application is active (window shown and focused).
    bool isCurrentWindowInBackground() const { return !active_; }
    void updateBadges();

    // Fed by the window from its focus and visibility.
    void setActive(bool active);

    // Called whenever the application becomes active again after having been
    // in the background (not for the first activation after the start).
    using ResumeObserver = std::function<void()>;
    int addResumeObserver(ResumeObserver observer);
    void removeResumeObserver(int id);
    // Like a resume observer, also for the first activation after the start.
    int addActivationObserver(ResumeObserver observer);

    void resetForTesting();

private:
    AppStateManager() = default;
    bool active_ = false;
    bool everActive_ = false;
    int nextObserverId_ = 1;
    std::map<int, ResumeObserver> observers_;
    std::map<int, bool> everyActivation_;
};

}  // namespace korvel
