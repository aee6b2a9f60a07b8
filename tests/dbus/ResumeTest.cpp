// A resume reported by logind (python3-dbusmock's template on a private system
// bus) drops the held listen call and asks the service again at once.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "EntityManagers/NotificationManager.h"
#include "Net/Request.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "support/MainLoop.h"
#include "support/TestServer.h"

namespace korvel {
namespace {

const std::string listenPath = "/v3/listen/notifications";

class ResumeTest : public testing::Test {
protected:
    void SetUp() override {
        server.configureClient();
        server.onRequest([](const test::ReceivedRequest&) {
            // Answers are held back by 4000, longer than the waits of 500 and 1500 in the test, so
            // a further listen call cannot come from an ordinary answer.
            return test::Reply{200, R"({"status":{"code":0},"lastNotificationChangeTimestamp":0})", 4000};
        });
        // Login state and the last change timestamp live in singletons, so both are reset to keep
        // earlier tests from affecting the first listen call.
        LoginManager::instance().resetForTesting();
        NotificationManager::instance().lastNotificationChangeTimestamp = 0;
        system_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        ASSERT_NE(system_, nullptr) << "no private system bus";
    }
    void TearDown() override {
        // Stops the updates while the test server still exists, since the fixture's members are
        // destroyed after TearDown.
        UpdateManager::instance().stopForegroundUpdates();
        UpdateManager::instance().setIntervalsForTesting({});
        if (system_) g_object_unref(system_);
    }
    // As logind says it before and after a suspend.
    void prepareForSleep(bool sleeping) {
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&args, "v", g_variant_new_boolean(sleeping));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            system_, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "EmitSignal",
            g_variant_new("(sssav)", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", &args), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        g_variant_unref(reply);
    }
    // Arrival times in microseconds, in the order the server received the calls. Other paths are
    // left out.
    std::vector<std::int64_t> listenCalls() const {
        std::vector<std::int64_t> at;
        for (const auto& r : server.requests())
            if (r.path == listenPath) at.push_back(r.receivedAtUs);
        return at;
    }

    test::TestServer server;
    GDBusConnection* system_ = nullptr;
};

TEST_F(ResumeTest, ResumeListensAgainAtOnceWithOneCallAtATime) {
    auto& updates = UpdateManager::instance();
    // The abandon time is far longer than the test, so giving up on a held call cannot be what
    // starts the second one.
    updates.setIntervalsForTesting({.tickMs = 20, .backoffMs = 800, .abandonMs = 300000});
    updates.startForegroundUpdates();
    ASSERT_TRUE(test::iterateUntil([&] { return listenCalls().size() == 1; }, 5000));

    prepareForSleep(true);  // going to sleep changes nothing yet
    test::iterateFor(500);
    EXPECT_EQ(listenCalls().size(), 1u);

    // Taken before the signal is sent, so the measured time includes its way over the bus. The
    // limit below is one second, in microseconds.
    std::int64_t resumed = g_get_monotonic_time();
    prepareForSleep(false);
    ASSERT_TRUE(test::iterateUntil([&] { return listenCalls().size() == 2; }, 5000));
    EXPECT_LT(listenCalls()[1] - resumed, 1000 * 1000);
    // 1500 ms is longer than the backoff of 800 ms, so a retry scheduled by the dropped call would
    // show up as a third request.
    test::iterateFor(1500);  // the new call is held; the dropped one started nothing
    EXPECT_EQ(listenCalls().size(), 2u);
}

}  // namespace
}  // namespace korvel
