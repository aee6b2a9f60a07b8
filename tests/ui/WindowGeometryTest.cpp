// The main window's size and maximized state across starts, as the program's
// host keeps them in the preferences.
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "MainWindowSupport.h"
#include "Service/SettingsManager.h"
#include "plugins/WindowGeometry.h"
#include "support/MainLoop.h"

using namespace korvel;

namespace {

class WindowGeometryTest : public test::MainWindowTest {
protected:
    // A window as the host makes it: the first start's size, then what was kept.
    std::unique_ptr<Gtk::Window> hostWindow() {
        auto made = std::make_unique<Gtk::Window>();
        made->set_default_size(480, 720);
        windowgeometry::restore(made->gobj());
        windowgeometry::track(made->gobj());
        return made;
    }
    static void showAndWait(Gtk::Window& shown) {
        shown.show();
        ASSERT_TRUE(test::iterateUntil([&] { return shown.get_mapped(); }));
        ASSERT_TRUE(test::waitForPaint(GTK_WIDGET(shown.gobj())));
    }
    static std::pair<int, int> defaultSize(Gtk::Window& made) {
        int width = 0, height = 0;
        made.get_default_size(width, height);
        return {width, height};
    }
};

}  // namespace

TEST_F(WindowGeometryTest, TheSizeIsKeptAndABigOneFitsTheMonitor) {
    // A first start: the window's own size, and nothing kept before it changes.
    auto first = hostWindow();
    EXPECT_EQ(defaultSize(*first), std::make_pair(480, 720));
    showAndWait(*first);
    first->resize(1100, 800);
    ASSERT_TRUE(test::iterateUntil([] { return SettingsManager::getV("windowWidth") == std::string("1100"); }));
    EXPECT_EQ(SettingsManager::getV("windowHeight"), std::string("800"));
    EXPECT_EQ(SettingsManager::getV("windowMaximized"), std::string("0"));
    // Kept in the file, for the next start.
    test::runTask(SettingsManager::instance().load());
    EXPECT_EQ(SettingsManager::getV("windowWidth"), std::string("1100"));
    first->hide();
    first.reset();

    auto second = hostWindow();
    EXPECT_EQ(defaultSize(*second), std::make_pair(1100, 800));
    showAndWait(*second);
    EXPECT_EQ(second->get_width(), 1100);
    // Hidden (closed to the background), a change is kept at once.
    second->resize(900, 700);
    ASSERT_TRUE(test::iterateUntil([&] { return second->get_width() == 900; }));
    second->hide();
    EXPECT_EQ(SettingsManager::getV("windowWidth"), std::string("900"));
    second.reset();

    // Larger than the monitor (the test display is 1280 × 1024): within it.
    auto& settings = SettingsManager::instance();
    settings.setValue("windowWidth", "5000");
    settings.setValue("windowHeight", "4000");
    auto third = hostWindow();
    const auto [width, height] = defaultSize(*third);
    EXPECT_LE(width, 1280);
    EXPECT_LE(height, 1024);
    EXPECT_GT(width, 1000);
}
