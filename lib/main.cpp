#include "main.h"

#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/main.h>

#include <charconv>
#include <memory>
#include <optional>

#include "Core/Assets.h"
#include "Core/Log.h"
#include "Embedding/EngineView.h"
#include "EntityManagers/EntityManager.h"
#include "Localization/SystemLocale.h"
#include "Net/Request.h"
#include "Net/TlsTrust.h"
#include "Service/FileManager.h"
#include "Service/PastedFiles.h"
#include "Service/SettingsManager.h"
#include "Session/LauncherBadge.h"
#include "Session/PlatformNotificationManager.h"
#include "Session/UpdateManager.h"
#include "ViewControllers/Application.h"
#include "ViewControllers/FullScreenViewController.h"
#include "ViewControllers/Screens.h"

namespace korvel {

namespace {
std::string listText(const std::vector<std::string>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += ", ";
        text += items[i];
    }
    return text + "]";
}

// The whole text as a decimal integer, nothing else.
std::optional<std::int64_t> parseDecimal(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

void showInEngineView(const StartedView& view) {
    EngineView* host = EngineView::current();
    if (!host) return;
    switch (view.kind) {
        case StartedView::Kind::application:
            registerScreens();
            host->setContent(*Gtk::manage(new Application()));
            break;
        case StartedView::Kind::fullScreenImage:
            host->setContent(*Gtk::manage(new FullScreenViewController(view.argument, view.windowId)));
            break;
    }
}

// A cached start needs no network for its first frame: the trust is read on a
// worker once that frame is drawn (a request before it starts it earlier).
void loadTrustSoon() {
    Glib::signal_idle().connect_once([] { TlsTrust::loadInBackground(); }, Glib::PRIORITY_LOW);
}

void loadTrustAfterFirstFrame() {
    EngineView* host = EngineView::current();
    if (!host) {
        loadTrustSoon();
        return;
    }
    auto drawn = std::make_shared<sigc::connection>();
    *drawn = host->signal_draw().connect(
        [drawn](const Cairo::RefPtr<Cairo::Context>&) {
            std::shared_ptr<sigc::connection> keep = drawn;
            keep->disconnect();
            loadTrustSoon();
            return false;
        },
        /*after=*/true);
}

ViewStarter& viewStarter() {
    static ViewStarter starter = showInEngineView;
    return starter;
}
}  // namespace

void setViewStarter(ViewStarter starter) {
    viewStarter() = starter ? std::move(starter) : showInEngineView;
}

Task<void> app_main(std::vector<std::string> args) {
    debugLog(listText(args));
    if (!args.empty() && args[0] == "multi_window") {
        if (args.size() < 3) co_return;
        std::optional<std::int64_t> windowId = parseDecimal(args[1]);
        if (!windowId) {
            debugLog("window id is not a decimal integer: " + args[1]);
            co_return;
        }
        // A sub-window shows only what its argument says: no settings, no
        // trust, no login.
        viewStarter()(StartedView{StartedView::Kind::fullScreenImage, args[2], *windowId});
        co_return;
    }
    Gtk::Main::init_gtkmm_internals();
    // Pictures a crashed run had pasted but not sent: nothing the start waits for.
    Glib::signal_idle().connect_once([] { PastedFiles::removeLeftovers(); }, Glib::PRIORITY_LOW);
    Task<bool> init = initHelper();
    LauncherBadge::instance().start();
    loadTrustAfterFirstFrame();
    // A returning user's main screen and cached lists need only the
    // preferences file: they are built while the secret store answers.
    if (!init.done() && SettingsManager::instance().awaitingStoredPassword()) {
        viewStarter()(StartedView{StartedView::Kind::application, {}, 0});
        co_await init;
        co_return;
    }
    co_await init;
    viewStarter()(StartedView{StartedView::Kind::application, {}, 0});
}

Task<bool> initHelper() {
    recordSystemLocale();

    // Read with the system's anchors when the first request or the first
    // frame's aftermath asks for them.
    TlsTrust::addPemFileLater(assetPath("lib/Resources/isrgrootx1.pem"));

    Request::setConnectionTimeout();

    // The three start-up services begin together and are awaited in order.
    Task<bool> settings = SettingsManager::instance().load();
    Task<bool> files = FileManager::instance().init();
    Task<bool> notifications = PlatformNotificationManager::instance().init();
    co_await files;
    co_await notifications;
    // Before the password: the main screen may already be asking for it.
    spawn(PlatformNotificationManager::instance().initLaunchDetails());
    co_await settings;
    co_return true;
}

}  // namespace korvel

namespace korvel {

void backgroundServiceCallback(BackgroundTaskHost& host) {
    host.setTaskHandler([](std::string, std::optional<nlohmann::json>) -> Task<bool> {
        co_await initHelper();
        co_await UpdateManager::instance().onBackgroundUpdateCalled();
        co_return true;
    });
    host.announceReady();
}

}  // namespace korvel
