#pragma once

// A scripted service and a real main window for the screen tests.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TestServer.h"

namespace korvel {
class Application;
class MainViewController;
class PageStack;
}  // namespace korvel

namespace korvel::test {

// The service's answers, with a demo data set. "secret" is the good password.
class FakeService {
public:
    FakeService();
    TestServer server;
    nlohmann::json chats = nlohmann::json::array();
    nlohmann::json olderChats = nlohmann::json::array();  // answer to a page request
    nlohmann::json events = nlohmann::json::array();
    nlohmann::json notifications = nlohmann::json::array();
    nlohmann::json messages = nlohmann::json::array();  // the newest page of every chat; no older ones
    int notificationCount = 0;
    nlohmann::json app = {{"version", "0.9.7"}};
    unsigned holdMs = 0;  // every answer head is held this long

    // Chats, events and notifications to fill every tab.
    void seedDemoData(int chatCount = 14);
    // Requests to a path ("GET /v3/logout"), and the parameters of the last one.
    int count(const std::string& methodAndPath) const;
    std::map<std::string, std::string> lastParams(const std::string& methodAndPath) const;

private:
    Reply handle(const ReceivedRequest& request);
};

// Fresh stores, settings and bus state for each test; a window on demand.
// Whether a widget has been destroyed since: what is built in its place may
// be given the same address, so comparing pointers can miss a rebuild.
class WidgetGone {
public:
    explicit WidgetGone(sigc::trackable& widget);
    ~WidgetGone();
    WidgetGone(const WidgetGone&) = delete;
    WidgetGone& operator=(const WidgetGone&) = delete;
    bool operator()() const { return widget_ == nullptr; }

private:
    sigc::trackable* widget_;
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores credentials as a previous sign-in would have.
    void storeCredentials();
    void setLook(const std::string& theme, const std::string& scaling);
    // Opens the main window (480 × 720) as the program's host does: the
    // application in the engine view, which is handed the focus once shown.
    void openWindow();
    void closeWindow();
    // Waits until the main screen shows the tabs with the fetched lists.
    void waitForTabs();
    MainViewController& mainScreen();
    PageStack& pageStack();
    // Renders the window's content into build/screenshots/<name>.png.
    std::string screenshot(const std::string& name);

    std::unique_ptr<FakeService> service;
    std::unique_ptr<Gtk::Window> window;
    Application* app = nullptr;
};

// Delivers a key press and release to `window` as the X server would.
// Makes the window the active one, as a desktop's window manager does
// (Xvfb has none); GTK's buttons pass the focus on by Tab only then.
void activateWindow(Gtk::Window& window);
void pressKey(Gtk::Window& window, guint keyval, guint state = 0);

// Draws `widget` into a PNG at `path` within the next frame GTK paints.
bool drawPainted(Gtk::Widget& widget, const std::string& path);

// "a=1&b=2" → {a: 1, b: 2}, decoded.
std::map<std::string, std::string> formParams(const std::string& encoded);

}  // namespace korvel::test
