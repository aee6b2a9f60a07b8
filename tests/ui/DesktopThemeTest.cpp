// "System" theme with a display: the desktop's preference decides, never the
// value the window itself gave the toolkit when it showed the dark theme.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "Service/SettingsManager.h"
#include "Themes/DesktopAppearance.h"
#include "Themes/KorvelDark.h"
#include "ViewControllers/ReloadApplicationController.h"
#include "support/SettingsPortal.h"

namespace korvel {
namespace {

bool showsDark() {
    return dynamic_cast<const KorvelDark*>(&SettingsManager::instance().theme()) != nullptr;
}

void applyTheme(const char* name) {
    auto& settings = SettingsManager::instance();
    settings.setValue("theme", name);
    settings.updateTheme();
    ReloadApplicationController::applyTheme();
}

TEST(DesktopThemeTest, SystemThemeFollowsTheDesktopAfterDarkWasShown) {
    struct Case {
        const char* portalAnswer;  // none: no portal on the bus
        bool dark;
    };
    const Case cases[] = {
        {nullptr, false},
        {"dbus.UInt32(0)", false},  // no preference: the desktop's default, light
        {"dbus.UInt32(1)", true},
        {"dbus.UInt32(2)", false},
    };
    auto& settings = SettingsManager::instance();
    for (const Case& c : cases) {
        const char* label = c.portalAnswer ? c.portalAnswer : "no portal";
        settings.resetForTesting();
        DesktopAppearance::setBrightnessForTesting(std::nullopt);
        std::unique_ptr<test::SettingsPortal> portal;
        if (c.portalAnswer) {
            portal = std::make_unique<test::SettingsPortal>();
            ASSERT_TRUE(portal->answer(c.portalAnswer)) << label;
        }
        applyTheme("korvelDark");
        ASSERT_TRUE(showsDark());
        applyTheme("korvelAuto");
        EXPECT_EQ(showsDark(), c.dark) << label;
        EXPECT_EQ(DesktopAppearance::brightness(), c.dark ? Brightness::dark : Brightness::light) << label;
        // Shown light again: the toolkit follows the window, the answer stays the desktop's.
        applyTheme("korvelLight");
        EXPECT_EQ(DesktopAppearance::brightness(), c.dark ? Brightness::dark : Brightness::light) << label;
    }
    settings.resetForTesting();
    applyTheme("korvelLight");
}

// GTK loads its whole theme again whenever "prefer dark" is set, even to the
// value it has: the window tells it only when the brightness changes.
TEST(DesktopThemeTest, TheToolkitIsToldOnlyWhenTheBrightnessChanges) {
    auto& settings = SettingsManager::instance();
    settings.resetForTesting();
    DesktopAppearance::setBrightnessForTesting(Brightness::light);
    GtkSettings* gtk = gtk_settings_get_default();
    ASSERT_NE(gtk, nullptr);
    applyTheme("korvelLight");
    int notified = 0;
    gulong handler = g_signal_connect(
        gtk, "notify::gtk-application-prefer-dark-theme",
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); }), &notified);
    auto preferDark = [gtk] {
        gboolean value = FALSE;
        g_object_get(gtk, "gtk-application-prefer-dark-theme", &value, nullptr);
        return value != FALSE;
    };
    applyTheme("korvelLight");
    EXPECT_EQ(notified, 0);
    applyTheme("korvelDark");
    EXPECT_TRUE(preferDark());
    EXPECT_EQ(notified, 1);
    applyTheme("korvelDark");
    EXPECT_EQ(notified, 1);
    applyTheme("korvelLight");
    EXPECT_FALSE(preferDark());
    EXPECT_EQ(notified, 2);
    g_signal_handler_disconnect(gtk, handler);
    DesktopAppearance::setBrightnessForTesting(std::nullopt);
    settings.resetForTesting();
    applyTheme("korvelLight");
}

}  // namespace
}  // namespace korvel
