#include <gtest/gtest.h>

#include <cstring>

#include "support/TestEnvironment.h"
#include "ui/X11Programs.h"

// Last: Xlib's macros (None, Bool, Status) would rename what the headers above declare.
#include <gdk/gdkx.h>

// The real program under the test display: its main window, both title-bar
// forms and a sub-window.
namespace korvel::test {
namespace {

std::string program() {
    return besideTestProgram("korvel");
}

// Announces a window manager by name the way EWMH window managers do, with no
// window manager running.
class WindowManagerName {
public:
    explicit WindowManagerName(const char* name) {
        GdkWindowAttr attributes{};
        attributes.window_type = GDK_WINDOW_TOPLEVEL;
        attributes.wclass = GDK_INPUT_OUTPUT;
        attributes.width = attributes.height = 1;
        check_ = gdk_window_new(nullptr, &attributes, 0);
        gulong xid = gdk_x11_window_get_xid(check_);
        GdkAtom windowType = gdk_atom_intern_static_string("WINDOW");
        gdk_property_change(check_, checkAtom(), windowType, 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(&xid), 1);
        gdk_property_change(check_, gdk_atom_intern_static_string("_NET_WM_NAME"),
                            gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(name), int(std::strlen(name)));
        gdk_property_change(gdk_get_default_root_window(), checkAtom(), windowType, 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(&xid), 1);
        gdk_display_sync(gdk_display_get_default());
    }
    ~WindowManagerName() {
        gdk_property_delete(gdk_get_default_root_window(), checkAtom());
        gdk_window_destroy(check_);
        gdk_display_sync(gdk_display_get_default());
    }

private:
    static GdkAtom checkAtom() { return gdk_atom_intern_static_string("_NET_SUPPORTING_WM_CHECK"); }
    GdkWindow* check_;
};

// Window pixels settle a moment after mapping.
bool waitForPixel(const std::string& window, const std::string& path, int x, int y, const std::string& colour) {
    return pollUntil([&] { return captureWindow(window, path) && pixel(path, x, y) == colour; }, 10000);
}

TEST(WindowHostTest, MainWindowWithAPlainTitleOutsideGnomeShell) {
    // No window manager runs on the test display: the plain title applies.
    RunningProgram korvel({program(), "ignored", "multi_window"});
    std::string window = waitForOneWindow([&] { return visibleWindowsOfPid(korvel.pid()); });
    ASSERT_FALSE(window.empty()) << korvel.output();

    EXPECT_EQ(windowProperty(window, "WM_CLASS"), "WM_CLASS(STRING) = \"korvel\", \"korvel\"");
    EXPECT_EQ(windowProperty(window, "WM_NAME"), "WM_NAME(STRING) = \"korvel\"");
    EXPECT_EQ(windowProperty(window, "_MOTIF_WM_HINTS").find(" = "), std::string::npos);  // the manager's title bar
    Size size = windowSize(window);
    EXPECT_EQ(size.width, 480);
    EXPECT_EQ(size.height, 720);

    // The library got the arguments without the program name and put up its
    // root view: without stored credentials, the login screen on the brand colour.
    std::string capture = tempRoot() + "/main.png";
    EXPECT_TRUE(waitForPixel(window, capture, 240, 600, "193B52")) << pixel(capture, 240, 600);
    EXPECT_GT(colourCount(capture), 1);
    EXPECT_NE(korvel.output().find("[ignored, multi_window]"), std::string::npos) << korvel.output();

    ASSERT_TRUE(captureWindow("root", screenshotDir() + "/window-host.png"));
}

TEST(WindowHostTest, MainWindowWithAHeaderBarUnderGnomeShell) {
    WindowManagerName gnomeShell("GNOME Shell");
    RunningProgram korvel({program()});
    std::string window = waitForOneWindow([&] { return visibleWindowsOfPid(korvel.pid()); });
    ASSERT_FALSE(window.empty()) << korvel.output();
    std::string capture = tempRoot() + "/headerbar.png";
    EXPECT_TRUE(waitForPixel(window, capture, 240, 600, "193B52"));
    // GTK draws the title bar itself and asks for no decorations.
    EXPECT_EQ(windowProperty(window, "_MOTIF_WM_HINTS"), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0");
    EXPECT_NE(pixel(capture, 240, 10), "193B52");  // the header bar over the page
    ASSERT_TRUE(captureWindow("root", screenshotDir() + "/window-host-headerbar.png"));
}

TEST(WindowHostTest, SubWindowFillsTheScreenAndStaysEmpty) {
    WindowManager openbox;
    ASSERT_TRUE(openbox.running());
    RunningProgram korvel({program(), "multi_window", "7"});
    std::string window = waitForOneWindow([&] { return visibleWindowsOfPid(korvel.pid()); });
    ASSERT_FALSE(window.empty()) << korvel.output();

    EXPECT_TRUE(pollUntil(
        [&] { return windowProperty(window, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos; },
        10000))
        << windowProperty(window, "_NET_WM_STATE");
    Size screen = windowSize("root");
    EXPECT_TRUE(pollUntil(
        [&] {
            Size size = windowSize(window);
            return size.width == screen.width && size.height == screen.height;
        },
        10000));

    // Two arguments start no view: nothing but the window's background.
    std::string capture = tempRoot() + "/sub.png";
    ASSERT_TRUE(captureWindow(window, capture));
    EXPECT_EQ(colourCount(capture), 1);
    EXPECT_NE(korvel.output().find("[multi_window, 7]"), std::string::npos) << korvel.output();
    // Still open: a sub-window nobody opened does not wait for an opener.
    EXPECT_FALSE(korvel.waitForExit(500));
}

}  // namespace
}  // namespace korvel::test
