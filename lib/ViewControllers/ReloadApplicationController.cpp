#include "ViewControllers/ReloadApplicationController.h"

#include <glibmm/main.h>

#include <cstdlib>

#include "Service/SettingsManager.h"
#include "Themes/DesktopAppearance.h"
#include "Themes/ThemeCss.h"
#include "ViewControllers/MainViewController.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {
constexpr const char* kListPaneWidthKey = "listPaneWidth";

Glib::RefPtr<Gtk::CssProvider>& themeProvider() {
    static Glib::RefPtr<Gtk::CssProvider> provider;
    return provider;
}
}  // namespace

void ReloadApplicationController::applyTheme() {
    auto screen = Gdk::Screen::get_default();
    if (!screen) return;
    const ATheme& theme = currentTheme();
    // The toolkit's own widgets (fields, switches, menus) follow the brightness.
    DesktopAppearance::setToolkitBrightness(theme.themeData().colorScheme);
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(themeCss(theme));
    if (themeProvider()) Gtk::StyleContext::remove_provider_for_screen(screen, themeProvider());
    Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    themeProvider() = provider;
}

ReloadApplicationController::ReloadApplicationController() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    listeners_.listen(NotifierEvent::themeChanged, [this] { onThemeChanged(); });
    rebuild();
}

ReloadApplicationController::~ReloadApplicationController() {
    listeners_.clear();
    pendingRebuild_.disconnect();
}

void ReloadApplicationController::onThemeChanged() {
    tabToOpen_ = NotifierManager::instance().selectedTab();
    // After the handler that changed the theme has returned: it belongs to
    // the tree that is about to be replaced.
    pendingRebuild_.disconnect();
    pendingRebuild_ = Glib::signal_idle().connect([this] {
        rebuild();
        return false;
    });
}

void ReloadApplicationController::rebuild() {
    int tab = tabToOpen_;
    tabToOpen_ = 0;
    auto& settings = SettingsManager::instance();
    std::string key = settings.getThemeKey();
    updateInterfaceLanguage();
    applyTheme();
    if (stack_ && key == key_) return;
    key_ = key;
    // The old main screen goes first, so it cannot unregister the new one.
    if (stack_) {
        remove(*stack_);
        main_ = nullptr;
        stack_.reset();
    }
    auto main = std::make_unique<MainViewController>(tab);
    main_ = main.get();
    stack_ = std::make_unique<PageStack>(std::move(main));
    // The sign-in screen stands alone, the tabs have the list's pane.
    stack_->setTwoPanesAllowed(!main_->showsLogin());
    stack_->onLayoutChanged = [main = main_] { main->panesChanged(); };
    // The list pane's width as the user left it, across starts.
    AdaptivePanes& panes = stack_->panes();
    if (auto width = SettingsManager::getV(kListPaneWidthKey)) {
        char* end = nullptr;
        const long stored = std::strtol(width->c_str(), &end, 10);
        if (end && *end == '\0' && stored > 0 && stored < 100000) panes.setListWidth(static_cast<int>(stored));
    }
    panes.onListWidthChosen = [](int width) {
        auto& store = SettingsManager::instance();
        if (SettingsManager::getV(kListPaneWidthKey) == std::to_string(width)) return;
        store.setValue(kListPaneWidthKey, std::to_string(width));
        spawn(store.save());
    };
    pack_start(*stack_, Gtk::PACK_EXPAND_WIDGET);
    stack_->show();
}

}  // namespace korvel
