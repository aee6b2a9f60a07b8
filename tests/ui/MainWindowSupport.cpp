#include "MainWindowSupport.h"

#include <cairomm/surface.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "Core/Clock.h"
#include "Embedding/EngineView.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "Themes/DesktopAppearance.h"
#include "ViewControllers/Application.h"
#include "ViewControllers/MainViewController.h"
#include "ViewControllers/ReloadApplicationController.h"
#include "Views/PageStack.h"
#include "Views/UiTexts.h"
#include "main.h"
#include "support/MainLoop.h"

using J = nlohmann::json;

namespace korvel::test {

namespace {
// Adds the envelope to a payload taken by value, so the caller's JSON stays unchanged. Errors are
// told by this code inside the body; the HTTP status stays 200.
std::string answer(J payload, int code = 0) {
    payload["status"] = {{"code", code}};
    payload["requestTimestamp"] = Clock::nowSeconds();
    return payload.dump();
}

J user(int id, const std::string& name) {
    return {{"id", id}, {"displayName", name}};
}
}  // namespace

// Empty pieces are skipped, a piece without "=" becomes a key with an empty value, and a repeated
// key keeps its last value. Keys are not decoded. For example "a=x%2By+z&&b" gives a = "x+y z" and
// b = "".
std::map<std::string, std::string> formParams(const std::string& encoded) {
    std::map<std::string, std::string> out;
    gchar** pairs = g_strsplit(encoded.c_str(), "&", -1);
    for (gchar** p = pairs; *p; ++p) {
        if (!**p) continue;
        std::string pair = *p;
        auto eq = pair.find('=');
        std::string key = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        // Plus signs turn into spaces before the percent decoding; the other way round, an encoded
        // plus (%2B) would end up as a space too.
        for (char& c : value)
            if (c == '+') c = ' ';
        gchar* decoded = g_uri_unescape_string(value.c_str(), nullptr);
        // g_uri_unescape_string returns null for a malformed escape; the value is then kept
        // undecoded, though with its plus signs already replaced.
        out[key] = decoded ? decoded : value;
        g_free(decoded);
    }
    g_strfreev(pairs);
    return out;
}

FakeService::FakeService() {
    server.configureClient();
    // The handler captures `this`, so a FakeService must not move. The body is built when the
    // request arrives and only its head is delayed, so data changed during the hold does not
    // affect that answer.
    server.onRequest([this](const ReceivedRequest& r) {
        Reply reply = handle(r);
        reply.headDelayMs = holdMs;
        return reply;
    });
}

// The path excludes the query, so one branch serves all variants of a request and looks at the
// parameters itself. The paths contain user 5 because that is the id the login answer hands out.
Reply FakeService::handle(const ReceivedRequest& r) {
    const std::string key = r.method + " " + r.path;
    if (key == "POST /v3/login") {
        auto p = formParams(r.body);
        // A missing password reads as an empty string through operator[] and is refused like a
        // wrong one. The user name is not checked.
        if (p["password"] != "secret") return {200, answer(J::object(), 1113)};
        return {200, answer({{"login", {{"sid", "s"}, {"user", user(5, "Me")}}}})};
    }
    if (key == "GET /v3/logout") return {200, answer(J::object())};
    if (key == "GET /v3/latestVersion") return {200, answer({{"app", app}})};
    if (key == "GET /v3/listen/notifications") return {200, answer({{"lastNotificationChangeTimestamp", 0}})};
    if (key == "GET /v3/users/5/conversations") {
        auto p = formParams(r.query);
        // The page parameter is tested first and wins if both are present. A request for newer
        // chats gets an empty list, so chats changed in a running test show up only in a request
        // without either parameter.
        if (p.count("olderThanID")) return {200, answer({{"conversations", olderChats}})};
        if (p.count("newerThanTimestamp")) return {200, answer({{"conversations", J::array()}})};
        return {200, answer({{"conversations", chats}})};
    }
    if (key == "GET /v3/users/5/events") return {200, answer({{"events", events}})};
    if (key == "GET /v3/users/5/notifications/count") return {200, answer({{"count", notificationCount}})};
    if (key == "GET /v3/users/5/notifications") {
        auto p = formParams(r.query);
        // This path names its incremental parameter differently from the conversations above, so
        // both spellings matter.
        if (p.count("olderThanID") || p.count("changedLaterThanTimestamp"))
            return {200, answer({{"notifications", J::array()}})};
        return {200, answer({{"notifications", notifications}})};
    }
    // Every conversation a screen test opens shows `messages`, without older pages.
    if (r.method == "GET" && r.path.rfind("/v3/conversations/", 0) == 0 && r.path.size() > 9 &&
        r.path.compare(r.path.size() - 9, 9, "/messages") == 0) {
        // The length check above keeps the subtraction of 9, the length of "/messages", from
        // wrapping around on a short path.
        auto p = formParams(r.query);
        bool older = false;
        // Matching the prefix covers every parameter that begins with "olderThan". A request
        // without one gets the full `messages` again.
        for (const auto& [name, value] : p) older = older || name.rfind("olderThan", 0) == 0;
        return {200, answer({{"messages", older ? J::array() : messages}})};
    }
    // Unknown paths get an error code in a normal HTTP 200 answer, so a screen that calls a new
    // endpoint needs its own branch above.
    return {200, answer(J::object(), 4040)};
}

// Queries are not compared, so first pages, older pages and refreshes of one path are counted
// together.
int FakeService::count(const std::string& methodAndPath) const {
    int n = 0;
    for (const auto& r : server.requests())
        if (r.method + " " + r.path == methodAndPath) ++n;
    return n;
}

// Searches from the newest request backwards. An empty map means either no such request or one
// without parameters; count() tells them apart.
std::map<std::string, std::string> FakeService::lastParams(const std::string& methodAndPath) const {
    for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it)
        if (it->method + " " + it->path == methodAndPath) return formParams(it->method == "GET" ? it->query : it->body);
    return {};
}

// Replaces chats, events and notifications but leaves `olderChats` and `messages` alone. All times
// are relative to now, so the lists look the same age on whatever day the tests run.
void FakeService::seedDemoData(int chatCount) {
    const std::int64_t now = Clock::nowSeconds();
    // The ids must run on from 11 without gaps, because events and notifications below pair id 11
    // + i with people[i].
    const std::vector<std::pair<int, std::string>> people = {
        {11, "Anna Schmidt"},   {12, "Jonas Weber"},   {13, "Lena Fischer"},  {14, "Murat Yılmaz"},
        {15, "Sophie Martin"},  {16, "Paul Becker"},   {17, "Émilie Durand"}, {18, "Tom Richter"},
        {19, "Clara Hoffmann"}, {20, "Felix Neumann"}, {21, "Ida Krüger"},    {22, "Noah Wagner"},
    };
    auto member = [](int id, const std::string& name) { return J{{"user", {{"id", id}, {"displayName", name}}}}; };
    chats = J::array();
    for (int i = 0; i < chatCount; ++i) {
        // With more than 12 chats the people repeat: chat 12 is with Anna Schmidt again, like chat
        // 0.
        const auto& [uid, name] = people[i % people.size()];
        // Chats are 90 minutes apart, newest first: chat 0 is one minute old and chat 2 is 10860
        // seconds old.
        std::int64_t sent = now - 60 - std::int64_t(i) * 5400;
        J chat = {{"id", 100 + i},
                  {"type", 2},
                  {"members", {member(5, "Me"), member(uid, name)}},
                  {"chatSortTimestamp", sent},
                  {"lastMessage",
                   {{"id", 1000 + i},
                    {"text", "See you at the stand-up, I'll bring the figures"},
                    {"senderID", uid},
                    {"sentTimestamp", sent}}}};
        // The first six chats each show a different kind of row and the rest stay plain. A smaller
        // chatCount drops the later kinds.
        switch (i) {
            case 0: chat["unreadNotificationsCount"] = 2; break;
            case 1:
                chat["type"] = 1;
                chat["name"] = "Team Vertrieb";
                chat["members"] = {member(5, "Me"), member(12, "Jonas Weber"), member(13, "Lena Fischer")};
                // The action goes into the message built above, which keeps its id and time; the
                // emptied text leaves only the action to show.
                chat["lastMessage"]["action"] = {{"add", "Lena Fischer"}};
                chat["lastMessage"]["text"] = "";
                break;
            case 2:
                chat["silentNotificationsCount"] = 3;
                chat["notificationStatus"] = 2;
                break;
            case 3:
                // 1003 is the id of this chat's own last message (1000 + 3), so the reaction
                // refers to a message the row knows, 30 seconds after it.
                chat["lastReaction"] = {
                    {"id", 2003}, {"text", "👍"}, {"senderID", uid}, {"replyToID", 1003}, {"sentTimestamp", sent + 30}};
                break;
            case 4:
                chat["type"] = 1;
                chat["name"] = "Projekt Nordlicht";
                chat["members"] = {member(5, "Me"), member(16, "Paul Becker")};
                // Without a last message the row falls back to the text for a new group. The sort
                // timestamp stays, so the chat keeps its place.
                chat.erase("lastMessage");
                break;
            case 5: chat["unreadNotificationsCount"] = 250; break;
            default: break;
        }
        chats.push_back(chat);
    }
    events = J::array();
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"Quarterly planning", "Room 4.12"}, {"Customer visit: Nordwerk AG", "Hamburg"},
        {"Team lunch", "Kantine"},           {"Release review", "Online"},
        {"All hands", "Auditorium"},         {"1:1 with Anna", ""},
    };
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // One event a day, the first an hour from now. The second lasts 90000 seconds, or 25
        // hours, and so ends on a later day; the others last 90 minutes.
        std::int64_t start = now + 3600 + std::int64_t(i) * 86400;
        J event = {{"id", 300 + int(i)},
                   {"title", titles[i].first},
                   {"startTimestamp", start},
                   {"endTimestamp", start + (i == 1 ? 86400 + 3600 : 5400)},
                   {"creator", user(11 + int(i), people[i].second)},
                   {"userStatus", i == 0 ? 1 : 2}};
        // An event without a place omits the key instead of sending an empty string.
        if (!titles[i].second.empty()) event["location"] = titles[i].second;
        events.push_back(event);
    }
    notifications = J::array();
    const std::vector<std::string> subjects = {
        "New post in Sales: Q3 figures are online", "Task: review the offer for Nordwerk",
        "Reply to your post about the trade fair",  "Holiday calendar 2025 published",
        "Comment on the onboarding checklist",      "Reminder: expense reports due Friday",
    };
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        // Two comments on one post (refObjectID 700) are shown as one row.
        J n = {{"id", 500 + int(i)},
               {"status", i < 2 || i == 4 ? 0 : 1},
               {"refObjectID", i == 4 ? 700 : 700 + int(i)},
               {"creationTimestamp", now - 600 - std::int64_t(i) * 7200},
               {"creator", user(11 + int(i), people[i].second)},
               {"type", 1}};
        // One entry carries a task instead of a message, so both forms of notification appear in
        // the list.
        if (i == 1)
            n["task"] = {{"title", subjects[i]}};
        else
            n["message"] = {{"id", 900 + int(i)}, {"subject", subjects[i]}};
        notifications.push_back(n);
    }
    // Matches the three entries with status 0 above (indexes 0, 1 and 4). Change the two together.
    notificationCount = 3;
}

// The singletons outlive a test, so what one test leaves behind has to be cleared here before the
// next window opens.
void MainWindowTest::SetUp() {
    DesktopAppearance::setBrightnessForTesting(Brightness::light);
    SettingsManager::instance().resetForTesting();
    // The defaults of a first start, without what an earlier test stored.
    g_remove((std::string(g_get_user_config_dir()) + "/korvel/preferences.json").c_str());
    auto& settings = SettingsManager::instance();
    // Loading comes after the file is removed, so nothing stored earlier comes back. The
    // credentials are then cleared and saved, so the test starts signed out.
    runTask(settings.load());
    settings.setValue("username", std::nullopt);
    settings.setValue("password", std::nullopt);
    runTask(settings.save());
    LoginManager::instance().resetForTesting();
    // Each test starts without an earlier test's local store.
    LocalCache::removeAccount(LocalCache::openUsername());
    EntityManager::instance().clearAll();
    // The lists and their fetch times are reset together: the fake service answers a request for
    // newer chats with an empty list, which suits only a client that already holds the chats.
    ChatManager::instance().lastFetchedTimestamp.reset();
    EventManager::instance().lastFetchedTimestamp.reset();
    NotificationManager::instance().lastFetchedTimestamp.reset();
    ChatManager::instance().unreadChatsCount = 0;
    EventManager::instance().unreadEventsCount = 0;
    NotificationManager::instance().unreadCount = 0;
    NotifierManager::instance().setSelectedTab(0);
    AppStateManager::instance().resetForTesting();
    setInterfaceLanguageForTesting("en");
    service = std::make_unique<FakeService>();
}

void MainWindowTest::TearDown() {
    closeWindow();
    UpdateManager::instance().stopForegroundUpdates();
    // Lets late answers land while the server still exists; one that is later
    // still fails as a lost connection would, which the client handles.
    iterateFor(50);
    service.reset();
    // Later tests, of this fixture or none, start from the defaults' look and
    // language, not from this test's (a 120 % scaling changes every row's height).
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().updateTheme();
    ReloadApplicationController::applyTheme();
    setInterfaceLanguageForTesting("");
}

// Call this before openWindow(). The password is the one FakeService accepts. The values are only
// set, without the save() that SetUp uses.
void MainWindowTest::storeCredentials() {
    auto& settings = SettingsManager::instance();
    settings.setValue("username", "me@example.org");
    settings.setValue("password", "secret");
}

// Setting the values is not enough here; the two update calls at the end apply them.
void MainWindowTest::setLook(const std::string& theme, const std::string& scaling) {
    auto& settings = SettingsManager::instance();
    settings.setValue("theme", theme);
    settings.setValue("uiScaling", scaling);
    settings.updateTheme();
    settings.updateUIScalingFactor();
}

void MainWindowTest::openWindow() {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(480, 720);
    // The library's start shows nothing here: the test puts its application into the view itself.
    setViewStarter([](const StartedView&) {});
    auto project = EngineProject::create();
    project->setEntrypointArguments({"multi_window", "0", "-"});
    // Both widgets are managed, so their containers own them and they go when the window is
    // destroyed. `app` is therefore a borrowed pointer that closeWindow() must clear.
    auto* view = Gtk::manage(new EngineView(project));
    view->start();
    app = Gtk::manage(new Application());
    view->setContent(*app);
    window->add(*view);
    window->show_all();
    view->grab_focus();
    // An unallocated widget reports a height of 1, so waiting for more than 100 ensures a real
    // layout has happened. A failure here leaves only this helper, not the test.
    ASSERT_TRUE(iterateUntil([&] { return window->get_mapped() && app->get_allocated_height() > 100; }));
}

void MainWindowTest::closeWindow() {
    if (!window) return;
    window->hide();
    window.reset();
    app = nullptr;
    setViewStarter({});
    drainPending();  // the deletes the window's end queued
}

// Call this after the window is shown: before it is realized there is no GDK window to put into
// the event.
void activateWindow(Gtk::Window& window) {
    // Xvfb has no window manager to make the window active, and GTK's buttons
    // move the focus on by Tab only in an active window: say it is, as a desktop would.
    GdkEvent* focusIn = gdk_event_new(GDK_FOCUS_CHANGE);
    // gdk_event_free() drops a reference to the event's window, so one is taken here to balance
    // it.
    focusIn->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    focusIn->focus_change.send_event = TRUE;
    focusIn->focus_change.in = TRUE;
    gdk_event_set_device(focusIn, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(focusIn);
    gdk_event_free(focusIn);
}

void pressKey(Gtk::Window& window, guint keyval, guint state) {
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = 0;
    guint8 group = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        code = static_cast<guint16>(keys[0].keycode);
        group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.state = state;
        event->key.hardware_keycode = code;
        event->key.group = group;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    // What the key changed, laid out: a page it showed is mapped and allocated.
    waitForPaint(GTK_WIDGET(window.gobj()));
}

void MainWindowTest::waitForTabs() {
    ASSERT_TRUE(iterateUntil([&] {
        return !mainScreen().showsLogin() && mainScreen().tabBar() && !EntityManager::instance().isLoading &&
               ChatManager::instance().getItemCount() > 0;
    }));
    // The lists build their rows from idles and lay them out in the next frame.
    ASSERT_TRUE(waitForPaint(GTK_WIDGET(app->gobj())));
}

WidgetGone::WidgetGone(sigc::trackable& widget) : widget_(&widget) {
    widget.add_destroy_notify_callback(this, [](void* self) -> void* {
        static_cast<WidgetGone*>(self)->widget_ = nullptr;
        return nullptr;
    });
}

WidgetGone::~WidgetGone() {
    if (widget_) widget_->remove_destroy_notify_callback(this);
}

// Valid only between openWindow() and closeWindow(), since `app` is null otherwise. The same goes
// for pageStack().
MainViewController& MainWindowTest::mainScreen() {
    return *app->root().mainScreen();
}

PageStack& MainWindowTest::pageStack() {
    return *app->root().pageStack();
}

std::string MainWindowTest::screenshot(const std::string& name) {
    g_mkdir_with_parents(KORVEL_SCREENSHOT_DIR, 0755);
    std::string path = std::string(KORVEL_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(drawPainted(*app, path)) << name;
    return path;
}

bool drawPainted(Gtk::Widget& widget, const std::string& path) {
    // Drawing needs a current allocation: draw within a frame GTK paints, after
    // its layout phase, rather than whenever the test gets here.
    bool written = false;
    const bool painted = waitForPaint(widget.gobj(), [&] {
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(),
                                                   widget.get_allocated_height());
        auto cr = Cairo::Context::create(surface);
        gtk_widget_draw(widget.gobj(), cr->cobj());
        // Renamed into place: another run of the tests may read the same screenshot meanwhile.
        const std::string aside = path + "." + std::to_string(getpid()) + ".png";
        surface->write_to_png(aside);
        written = g_rename(aside.c_str(), path.c_str()) == 0;
    });
    return painted && written;
}

}  // namespace korvel::test
