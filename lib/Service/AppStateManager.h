#pragma once

namespace korvel {

// Whether the window is in the foreground, and the request to refresh badges.
class AppStateManager {
public:
    static AppStateManager& instance();

    // True unless the application is active (window shown and focused).
    bool isCurrentWindowInBackground() const { return !active_; }
    void updateBadges();

    // Fed by the window host from the window's focus and visibility.
    void setActive(bool active) { active_ = active; }

private:
    AppStateManager() = default;
    bool active_ = false;
};

}  // namespace korvel
