#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "Service/DesktopAppearance.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Themes/KorvelDark.h"
#include "support/MainLoop.h"

// The desktop's light/dark preference read from a settings portal on the session bus.
namespace korvel {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// A stand-in settings portal (python3-dbusmock) whose Read answers what the test says.
class PortalTest : public testing::Test {
protected:
    void SetUp() override {
        settings.resetForTesting();
        DesktopAppearance::setBrightnessForTesting(std::nullopt);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus_, nullptr);
        const char* argv[] = {"/usr/bin/python3",
                              "-m",
                              "dbusmock",
                              "--session",
                              kPortalName,
                              kPortalPath,
                              "org.freedesktop.portal.Settings",
                              nullptr};
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &mock_, &error))
            << error->message;
        ASSERT_TRUE(waitForPortal(true)) << "the stand-in portal did not start";
    }
    void TearDown() override {
        if (mock_) {
            kill(mock_, SIGTERM);
            waitpid(mock_, nullptr, 0);
            g_spawn_close_pid(mock_);
            // The next test's portal must not meet this one still on the bus.
            EXPECT_TRUE(waitForPortal(false));
        }
        if (bus_) g_object_unref(bus_);
        settings.resetForTesting();
    }

    bool waitForPortal(bool present) {
        struct State {
            bool present;
            bool reached = false;
        } state{present};
        guint watch = g_bus_watch_name_on_connection(
            bus_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                auto* s = static_cast<State*>(data);
                if (s->present) s->reached = true;
            },
            [](GDBusConnection*, const gchar*, gpointer data) {
                auto* s = static_cast<State*>(data);
                if (!s->present) s->reached = true;
            },
            &state, nullptr);
        bool reached = test::iterateUntil([&] { return state.reached; }, 10000);
        g_bus_unwatch_name(watch);
        return reached;
    }

    // The Python expression Read returns, as the portal's variant.
    void portalAnswers(const std::string& value) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, kPortalName, kPortalPath, "org.freedesktop.DBus.Mock", "AddMethod",
            g_variant_new("(sssss)", "org.freedesktop.portal.Settings", "Read", "ss", "v", ("ret = " + value).c_str()),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        ASSERT_NE(reply, nullptr) << error->message;
        g_variant_unref(reply);
    }

    SettingsManager& settings = SettingsManager::instance();

private:
    GDBusConnection* bus_ = nullptr;
    GPid mock_ = 0;
};

TEST_F(PortalTest, ColourSchemeDecidesTheBrightness) {
    struct Case {
        const char* answer;
        Brightness expected;
    };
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
    listening.listen(NotifierEvent::themeChanged, [&] { ++themeChanges; });

    portalAnswers("dbus.UInt32(1)");
    settings.setValue("theme", "korvelAuto");
    settings.updateTheme();
    EXPECT_NE(dynamic_cast<const KorvelDark*>(&settings.theme()), nullptr);
    EXPECT_EQ(settings.platformBrightness(), Brightness::dark);

    portalAnswers("dbus.UInt32(2)");
    settings.handleBrightnessChange();
    EXPECT_EQ(dynamic_cast<const KorvelDark*>(&settings.theme()), nullptr);
    EXPECT_EQ(themeChanges, 1);
}

}  // namespace
}  // namespace korvel
