// "System" theme with a display: the desktop's preference decides, never the
// value the window itself gave the toolkit when it showed the dark theme.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvel
