#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Core/Task.h"
#include "Net/Response.h"

namespace korvel {

// The newest published version of the client, from the version answer's "app".
struct AppInfo {
    std::optional<std::string> version;
    std::optional<std::string> infoUrl;
    std::optional<std::string> downloadUrl;
    // Throws json::DecodeError when a member has the wrong type.
    static AppInfo fromJson(const nlohmann::json& app);
};

// Keeps one listen call open while the client runs and fetches what changed;
// checks for new versions of the client.
class UpdateManager {
public:
    static constexpr const char* version = "0.9.7";
    static constexpr const char* platform = "linux";

    static UpdateManager& instance();

    void startForegroundUpdates();
    void stopForegroundUpdates();
    // Drops the held or stuck listen call and starts a cycle at once, the
    // back-off for an unreachable service reset: for a resume, a changed
    // network, or the window becoming active while out of reach. A cycle
    // that started less than a second ago is left alone unless `always`.
    void wake(bool always);
    Task<std::optional<AppInfo>> checkForAppUpdates(bool showAlways);
    Task<bool> checkForAppUpdatesWithInfoDialog(bool showAlways);
    Task<Response> fetchLatestAppVersion();
    Task<bool> onBackgroundUpdateCalled();

    const std::optional<AppInfo>& latestAppInfo() const { return latestAppInfo_; }
    bool busy() const { return busy_; }
    bool running() const { return started_; }

    struct Intervals {
        unsigned tickMs = 5000;
        unsigned backoffMs = 10000;  // the first wait while the service is out of reach
        std::int64_t abandonMs = 300000;
        unsigned longestBackoffMs = 300000;
    };
    void setIntervalsForTesting(Intervals intervals) { intervals_ = intervals; }

private:
    UpdateManager() = default;
    static gboolean onTick(gpointer self);
    static gboolean onStuck(gpointer self);
    void armTimer(std::int64_t ms, GSourceFunc callback);
    void armTick(std::int64_t ms);
    Task<void> runCycle();
    std::int64_t nextUnreachableDelayMs();
    void dropListenCall();

    // One timer at a time: the tick that starts the next cycle, or while a
    // cycle runs, the time limit after which it counts as stuck.
    guint timer_ = 0;
    bool started_ = false;
    bool busy_ = false;
    std::uint64_t cycle_ = 0;  // a cycle that no longer matches ends unheard
    std::int64_t lastTickMs_ = 0;
    GCancellable* listenAbort_ = nullptr;  // drops the running cycle's listen call
    unsigned unreachableFailures_ = 0;
    bool failureUnconfirmed_ = false;  // one listen call failed, its retry not yet answered
    std::optional<AppInfo> latestAppInfo_;
    Intervals intervals_;
};

}  // namespace korvel
