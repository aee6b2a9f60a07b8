#pragma once

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>

#include <memory>
#include <string>

#include "Service/NotifierManager.h"

namespace korvel {

class MainViewController;
class PageStack;

// The root screen: applies the theme (as a style sheet), the scaling and the
// interface language, and builds the window's page stack with the main screen.
// A change of the theme key creates everything below it anew, on the tab that
// was selected.
class ReloadApplicationController : public Gtk::Box {
public:
    ReloadApplicationController();
    ~ReloadApplicationController() override;

    void rebuild();
    PageStack* pageStack() const { return stack_.get(); }
    MainViewController* mainScreen() const { return main_; }
    const std::string& themeKey() const { return key_; }

    // The style sheet of the current theme, for the whole screen.
    static void applyTheme();

private:
    void onThemeChanged();

    ListenerRegistration listeners_;
    int tabToOpen_ = 0;
    std::string key_;
    std::unique_ptr<PageStack> stack_;
    MainViewController* main_ = nullptr;
    sigc::connection pendingRebuild_;
};

}  // namespace korvel
