/*
 * Runs a settings portal on the session bus and checks which brightness the application derives
 * from its answers, and whether the automatic theme follows. The fixture resets the shared
 * settings and the brightness override before each test, so the portal's answer decides. Each test
 * sets an answer first, then reads the brightness directly or through the settings.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Themes/DesktopAppearance.h"
#include "Themes/KorvelDark.h"
#include "support/SettingsPortal.h"

// The desktop's light/dark preference read from a settings portal on the session bus.
namespace korvel {
namespace {

// A stand-in settings portal whose Read answers what the test says.
class PortalTest : public testing::Test {
protected:
    void SetUp() override {
        settings.resetForTesting();
        DesktopAppearance::setBrightnessForTesting(std::nullopt);
        ASSERT_TRUE(portal.running()) << "the stand-in portal did not start";
    }
    void TearDown() override { settings.resetForTesting(); }

    void portalAnswers(const std::string& value) { ASSERT_TRUE(portal.answer(value)); }

    SettingsManager& settings = SettingsManager::instance();
    test::SettingsPortal portal;
};

TEST_F(PortalTest, ColourSchemeDecidesTheBrightness) {
    struct Case {
        const char* answer;
        Brightness expected;
    };
    // Just the number 1 leads to dark, wrapped or not. A value of the wrong type, such as the
    // string 'dark', must fall back to light.
    const Case cases[] = {
        {"dbus.UInt32(1)", Brightness::dark},
        {"dbus.UInt32(2)", Brightness::light},
        {"dbus.UInt32(1, variant_level=2)", Brightness::dark},  // older portals wrap it once more
        {"dbus.UInt32(0)", Brightness::light},                  // no preference, and no display to ask
        {"dbus.String('dark')", Brightness::light},
    };
    for (const auto& c : cases) {
        portalAnswers(c.answer);
        EXPECT_EQ(DesktopAppearance::brightness(), c.expected) << c.answer;
    }
}

TEST_F(PortalTest, AutomaticThemeFollowsThePortal) {
    int themeChanges = 0;
    ListenerRegistration listening;
    // The registration is declared after the counter it captures by reference, so it is destroyed
    // first.
    listening.listen(NotifierEvent::themeChanged, [&] { ++themeChanges; });

    portalAnswers("dbus.UInt32(1)");
    settings.setValue("theme", "korvelAuto");
    settings.updateTheme();
    EXPECT_NE(dynamic_cast<const KorvelDark*>(&settings.theme()), nullptr);
    EXPECT_EQ(settings.platformBrightness(), Brightness::dark);

    portalAnswers("dbus.UInt32(2)");
    settings.handleBrightnessChange();
    EXPECT_EQ(dynamic_cast<const KorvelDark*>(&settings.theme()), nullptr);
    // The listener was there before the first theme update, so both steps together must announce
    // exactly one change.
    EXPECT_EQ(themeChanges, 1);
}

}  // namespace
}  // namespace korvel
