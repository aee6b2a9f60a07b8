/*
 * Checks the values the settings manager works out from stored text: typed reads, whether a login
 * is possible, the notification hours, the theme in use and its key. Tests write text with
 * setValue; the theme tests then call updateTheme or handleBrightnessChange, which weigh the theme
 * setting against a brightness forced on the desktop. The manager is one shared instance, so the
 * fixture resets it and the forced brightness around each test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Themes/DesktopAppearance.h"
#include "Themes/KorvelDark.h"

// What the settings derive in memory; loading and saving are covered with a real
// session bus and keyring in tests/dbus.
namespace korvel {
namespace {

using Text = std::optional<std::string>;

class SettingsLogicTest : public testing::Test {
protected:
    void SetUp() override {
        settings.resetForTesting();
        DesktopAppearance::setBrightnessForTesting(Brightness::light);
    }
    void TearDown() override {
        settings.resetForTesting();
        DesktopAppearance::setBrightnessForTesting(std::nullopt);
    }
    // A cast of the pointer gives nullptr for a theme of another type, where a cast of the
    // reference would throw.
    bool darkThemeInUse() const { return dynamic_cast<const KorvelDark*>(&settings.theme()) != nullptr; }

    SettingsManager& settings = SettingsManager::instance();
};

TEST_F(SettingsLogicTest, TypedGettersReadTextValues) {
    struct Case {
        Text value;
        bool asBool;
        int asInt;
    };
    // Only "1" counts as true, so "true" and "15" are false. A number must fill the whole text and
    // fit an int: "15abc" and 99999999999 both give 0, while "-5" is kept. getV still returns the
    // text as it was set, so a value that does not parse is not lost.
    const Case cases[] = {
        {"1", true, 1},      {"true", false, 0}, {std::nullopt, false, 0}, {"15", false, 15},         {"abc", false, 0},
        {"15abc", false, 0}, {"", false, 0},     {"-5", false, -5},        {"99999999999", false, 0},
    };
    for (const auto& c : cases) {
        settings.setValue("eventReminder", c.value);
        EXPECT_EQ(settings.getBoolValue("eventReminder"), c.asBool) << c.value.value_or("<none>");
        EXPECT_EQ(settings.getIntValue("eventReminder"), c.asInt) << c.value.value_or("<none>");
        EXPECT_EQ(SettingsManager::getV("eventReminder"), c.value);
    }
    EXPECT_FALSE(settings.getBoolValue("neverSet"));
    EXPECT_EQ(settings.getIntValue("neverSet"), 0);
}

TEST_F(SettingsLogicTest, NamedGettersReadTheirKeys) {
    struct Case {
        const char* key;
        // A pointer to member lets one loop call each getter next to the key it should read.
        bool (SettingsManager::*getter)() const;
    };
    const Case cases[] = {
        {"sendOnEnter", &SettingsManager::sendOnEnter},
        {"groupNotifications", &SettingsManager::groupNotifications},
        {"unreadNotificationsFirst", &SettingsManager::sortUnreadNotificationsFirst},
        {"pnEvents", &SettingsManager::eventPlatformNotificationsEnabled},
    };
    for (const auto& c : cases) {
        settings.setValue(c.key, "1");
        EXPECT_TRUE((settings.*c.getter)()) << c.key;
        // Going back to "0" shows that the getter follows the value. It also leaves the earlier
        // keys off, so a later getter that read one of them by mistake would fail its check for
        // true.
        settings.setValue(c.key, "0");
        EXPECT_FALSE((settings.*c.getter)()) << c.key;
    }
    settings.setValue("eventReminder", "45");
    EXPECT_EQ(settings.eventReminderInMinutes(), 45);
}

TEST_F(SettingsLogicTest, LoginCredentialsNeedANonEmptyPasswordAndUserName) {
    EXPECT_FALSE(settings.hasLoginCredentials());
    settings.setValue("password", "");
    EXPECT_FALSE(settings.hasLoginCredentials());
    settings.setValue("password", "s3cret");
    EXPECT_FALSE(settings.hasLoginCredentials()) << "a password without a user name cannot sign in";
    settings.setValue("username", "");
    EXPECT_FALSE(settings.hasLoginCredentials());
    settings.setValue("username", "anna");
    EXPECT_TRUE(settings.hasLoginCredentials());
    // The user name is still "anna" here, so the missing password alone takes the credentials
    // away.
    settings.setValue("password", std::nullopt);
    EXPECT_FALSE(settings.hasLoginCredentials());
}

TEST_F(SettingsLogicTest, SetValueReplacesInPlaceAndAppendsNewKeys) {
    settings.setValue("a", "1");
    settings.setValue("b", "2");
    settings.setValue("a", "3");
    // The count of two relies on the reset in SetUp having emptied the list. The second write to
    // "a" keeps index 0, so "b" stays at index 1.
    ASSERT_EQ(settings.values().size(), 2u);
    EXPECT_EQ(settings.values()[0], (std::pair<std::string, Text>("a", "3")));
    EXPECT_EQ(settings.values()[1].first, "b");
}

TEST_F(SettingsLogicTest, NotificationTimeLimitHours) {
    struct Case {
        Text value;
        std::optional<int> from;
        std::optional<int> to;
    };
    // The two sides are read independently: "x-17" has no start but still ends at 17. A single
    // number serves as both, so "8" gives 8 and 8, and empty or missing text gives neither.
    const Case cases[] = {
        {"8-17", 8, 17},
        {"", std::nullopt, std::nullopt},
        {"8", 8, 8},
        {std::nullopt, std::nullopt, std::nullopt},
        {"x-17", std::nullopt, 17},
        {"9-x", 9, std::nullopt},
    };
    for (const auto& c : cases) {
        settings.setValue("notificationTimeLimit", c.value);
        EXPECT_EQ(settings.notificationTimeLimitFrom(), c.from) << c.value.value_or("<none>");
        EXPECT_EQ(settings.notificationTimeLimitTo(), c.to) << c.value.value_or("<none>");
    }
}

TEST_F(SettingsLogicTest, ThemeChoice) {
    struct Case {
        Text theme;
        Brightness desktop;
        bool dark;
        Text themeAfter;
        Brightness recorded;
    };
    // A missing or unknown theme falls back to korvelLight, and the fallback is written into the
    // settings. The desktop's brightness counts in automatic mode only, so korvelLight on a dark
    // desktop still records light.
    const Case cases[] = {
        {"korvelDark", Brightness::light, true, "korvelDark", Brightness::light},
        {"korvelLight", Brightness::dark, false, "korvelLight", Brightness::light},
        {"korvelClassic", Brightness::dark, false, "korvelClassic", Brightness::light},
        {"korvelAuto", Brightness::dark, true, "korvelAuto", Brightness::dark},
        {"korvelAuto", Brightness::light, false, "korvelAuto", Brightness::light},
        {std::nullopt, Brightness::dark, false, "korvelLight", Brightness::light},
        {"purple", Brightness::dark, false, "korvelLight", Brightness::light},
    };
    for (const auto& c : cases) {
        // The row without a theme skips setValue, so without this reset it would keep korvelAuto
        // from the row before and turn dark instead of falling back.
        settings.resetForTesting();
        DesktopAppearance::setBrightnessForTesting(c.desktop);
        if (c.theme) settings.setValue("theme", c.theme);
        settings.updateTheme();
        const std::string label = c.theme.value_or("<none>");
        EXPECT_EQ(darkThemeInUse(), c.dark) << label;
        EXPECT_EQ(SettingsManager::getV("theme"), c.themeAfter) << label;
        EXPECT_EQ(settings.platformBrightness(), c.recorded) << label;
    }
}

TEST_F(SettingsLogicTest, AutomaticThemeFollowsTheDesktopWhenTheWindowComesBack) {
    int themeChanges = 0;
    // Declared after the counter, so it is destroyed before the int that its callback refers to.
    ListenerRegistration listening;
    listening.listen(NotifierEvent::themeChanged, [&] { ++themeChanges; });

    settings.setValue("theme", "korvelAuto");
    settings.setValue("uiScaling", "100");
    DesktopAppearance::setBrightnessForTesting(Brightness::dark);
    settings.updateTheme();
    EXPECT_TRUE(darkThemeInUse());
    EXPECT_EQ(settings.getThemeKey(), "korvelAuto_dark_100");

    settings.handleBrightnessChange();  // nothing changed
    // The zero covers updateTheme too: it switched to the dark theme without sending themeChanged.
    EXPECT_EQ(themeChanges, 0);

    DesktopAppearance::setBrightnessForTesting(Brightness::light);
    settings.handleBrightnessChange();
    EXPECT_FALSE(darkThemeInUse());
    EXPECT_EQ(themeChanges, 1);
    EXPECT_EQ(settings.getThemeKey(), "korvelAuto_light_100");

    // The last call recorded light and the desktop is still light, so this one finds no difference
    // and the count stays at 1.
    settings.handleBrightnessChange();
    EXPECT_EQ(themeChanges, 1);
}

TEST_F(SettingsLogicTest, FixedThemeIgnoresTheDesktop) {
    int themeChanges = 0;
    ListenerRegistration listening;
    listening.listen(NotifierEvent::themeChanged, [&] { ++themeChanges; });

    settings.setValue("theme", "korvelDark");
    settings.updateTheme();
    // The desktop turns dark after updateTheme ran under light. With a fixed theme the handler
    // sends no event and does not record the new brightness.
    DesktopAppearance::setBrightnessForTesting(Brightness::dark);
    settings.handleBrightnessChange();
    EXPECT_EQ(themeChanges, 0);
    EXPECT_TRUE(darkThemeInUse());
    EXPECT_EQ(settings.platformBrightness(), Brightness::light);
}

TEST_F(SettingsLogicTest, ThemeKeyJoinsThemeBrightnessAndScaling) {
    DesktopAppearance::setBrightnessForTesting(Brightness::dark);
    settings.setValue("theme", "korvelAuto");
    settings.setValue("uiScaling", "110");
    settings.updateTheme();
    EXPECT_EQ(settings.getThemeKey(), "korvelAuto_dark_110");

    // There is no reset between the two updates, so the dark recorded under korvelAuto carries
    // over. The middle part of the key is that recorded value, not the look of the theme in use.
    settings.setValue("theme", "korvelLight");
    settings.updateTheme();
    // The brightness is only recorded in automatic mode.
    EXPECT_EQ(settings.getThemeKey(), "korvelLight_dark_110");
}

}  // namespace
}  // namespace korvel
