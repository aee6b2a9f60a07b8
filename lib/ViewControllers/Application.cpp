/*
 * Holds the root screen and its shortcuts, starts the sign-in sequence and reports whether the
 * window is in the foreground. The constructor spawns init() without waiting for it; init() is
 * static and works on the singletons alone, so it does not depend on this widget staying alive.
 * Separately, each change of the widget hierarchy runs watchWindow(), which moves the signal
 * handlers to the current window, and their events lead to updateActive(), which works the state
 * out afresh.
 */
#include "ViewControllers/Application.h"

#include <gtkmm/window.h>

#include "EntityManagers/EntityManager.h"
#include "Service/AppStateManager.h"
#include "Service/FileManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "ViewControllers/KeyboardShortcuts.h"
#include "ViewControllers/ReloadApplicationController.h"

namespace korvel {

Application::Application() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    root_ = std::make_unique<ReloadApplicationController>();
    pack_start(*root_, Gtk::PACK_EXPAND_WIDGET);
    root_->show();
    keys_ = std::make_unique<KeyboardShortcuts>(*root_);
    hierarchy_ = signal_hierarchy_changed().connect([this](Gtk::Widget*) { watchWindow(); });
    // Covers a start without a hierarchy change. With no window yet it only passes null to the
    // shortcuts, and the signal above repeats the call once the widget is placed.
    watchWindow();
    spawn(init());
}

// The handlers capture a bare this, and four of them sit on the window, which can outlive this
// widget.
Application::~Application() {
    activeChanged_.disconnect();
    stateChanged_.disconnect();
    mapped_.disconnect();
    unmapped_.disconnect();
    hierarchy_.disconnect();
}

Task<void> Application::init() {
    spawn(FileManager::instance().initDesktopFileIfNeeded());
    auto& settings = SettingsManager::instance();
    if (!settings.hasLoginCredentials() && !settings.awaitingStoredPassword()) co_return;
    // The account's own store, before any answer: what it holds shows at once.
    LocalCache::openAccount(SettingsManager::getV("username").value_or(""));
    // Runs before the first co_await, so the stored content is in memory while the password lookup
    // is still pending.
    EntityManager::instance().loadFromLocalStore();
    // The title says "Loading data" from the sign-in on; the full fetch ends it.
    EntityManager::instance().isLoading = true;
    NotifierManager::instance().notifyListeners(NotifierEvent::loadingStarted);
    co_await settings.passwordLookedUp();
    if (!settings.hasLoginCredentials()) {
        // The secret store lost the password: the sign-in screen, with nothing
        // of the account left in memory for whoever signs in next.
        EntityManager::instance().clearAll();
        LocalCache::close();
        EntityManager::instance().isLoading = false;
        NotifierManager::instance().notifyListeners(NotifierEvent::loadingFinished);
        NotifierManager::instance().notifyListeners(NotifierEvent::loginUpdated);
        co_return;
    }
    // The order matters: the full fetch starts after the sign-in call has finished, and the
    // foreground updates start after that fetch.
    co_await LoginManager::instance().login(SettingsManager::getV("username"), SettingsManager::getV("password"));
    co_await EntityManager::instance().fetchAll(false);
    UpdateManager::instance().startForegroundUpdates();
    // Desktop notifications need no permission on Linux.
    spawn(UpdateManager::instance().checkForAppUpdatesWithInfoDialog(false));
}

// Old connections are dropped first, so a move to another window leaves no handler on the former
// one and a repeated call does not double them.
void Application::watchWindow() {
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    activeChanged_.disconnect();
    stateChanged_.disconnect();
    mapped_.disconnect();
    unmapped_.disconnect();
    keys_->attach(window);
    if (!window) return;
    activeChanged_ = window->property_is_active().signal_changed().connect([this] { updateActive(); });
    stateChanged_ = window->signal_window_state_event().connect(
        [this](GdkEventWindowState*) {
            // Returning false lets the window state event travel on to other handlers.
            updateActive();
            return false;
        },
        true);
    mapped_ = window->signal_map().connect([this] { updateActive(); }, true);
    unmapped_ = window->signal_unmap().connect([this] { updateActive(); }, true);
    updateActive();
}

void Application::updateActive() {
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    bool active = false;
    // Active means mapped, focused and not minimised, all at once. A focused window whose state
    // has the iconified bit set gives false; a mapped, focused one with no GDK window to ask
    // counts as not minimised.
    if (window && window->get_mapped() && window->is_active()) {
        auto gdkWindow = window->get_window();
        active = !gdkWindow || !(gdkWindow->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
    }
    AppStateManager::instance().setActive(active);
}

}  // namespace korvel
