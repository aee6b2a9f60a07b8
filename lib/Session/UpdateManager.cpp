#include "Session/UpdateManager.h"

#include <algorithm>

#include "Core/Async.h"
#include "Core/Log.h"
#include "Core/NetFailure.h"
#include "Entities/Json.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/FetchRetry.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/NotificationManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Service/NotifierManager.h"
#include "Service/Reachability.h"
#include "Service/SettingsManager.h"
#include "Session/ConnectivityWatch.h"
#include "Session/HistoryFiller.h"
#include "Session/LoginManager.h"

namespace korvel {

AppInfo AppInfo::fromJson(const nlohmann::json& app) {
    const auto& obj = json::object(app, "app");
    debugLog("data: " + obj.dump());
    AppInfo info;
    info.version = json::optString(obj, "version");
    info.infoUrl = json::optString(obj, "infoUrl");
    info.downloadUrl = json::optString(obj, "downloadUrl");
    json::optInt(obj, "fileSize");  // type-checked only
    json::optString(obj, "sha384");
    return info;
}

UpdateManager& UpdateManager::instance() {
    static UpdateManager* manager = new UpdateManager();
    return *manager;
}

namespace {
// The main loop's own clock, which its timers keep to.
std::int64_t nowMs() {
    return g_get_monotonic_time() / 1000;
}
}  // namespace

// No periodic timer: while the listen call is held the loop has nothing to do,
// and each wake-up of an idle client costs CPU. A cycle starts on a tick and,
// when it ends, arms the next tick on the same 5 s grid a periodic timer would.
void UpdateManager::startForegroundUpdates() {
    debugLog("started updates");
    ConnectivityWatch::start([this](bool always) { wake(always); });
    started_ = true;
    // The older history for the search, politely in the background.
    if (!HistoryFiller::instance().running()) HistoryFiller::instance().start(HistoryFiller::optionsFromSettings());
    // Out of reach, a restart (the window became active) tries again at once.
    if (!Reachability::instance().reachable()) {
        wake(true);
        return;
    }
    if (busy_) return;  // the running cycle arms the next tick when it ends
    armTick(intervals_.tickMs);
}

void UpdateManager::stopForegroundUpdates() {
    HistoryFiller::instance().stop();
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    started_ = false;
    busy_ = false;
    ++cycle_;
    unreachableFailures_ = 0;
    failureUnconfirmed_ = false;
    dropListenCall();
    Reachability::instance().setReachable(true);  // nobody asks any more
}

void UpdateManager::dropListenCall() {
    if (!listenAbort_) return;
    g_cancellable_cancel(listenAbort_);
    g_clear_object(&listenAbort_);
}

void UpdateManager::wake(bool always) {
    if (!started_) return;
    unreachableFailures_ = 0;
    // A burst of network changes meets a cycle that already runs on the new network.
    if (busy_ && !always && nowMs() - lastTickMs_ < 1000) return;
    debugLog("updates woken");
    ++cycle_;  // the dropped cycle ends unheard
    busy_ = false;
    dropListenCall();
    armTick(0);
}

// Like a list's retry (FetchRetry.h): doubling from the first wait up to the
// longest, each stretched by up to a quarter so that clients do not retry in step.
std::int64_t UpdateManager::nextUnreachableDelayMs() {
    ++unreachableFailures_;
    double longest = std::max(intervals_.longestBackoffMs, intervals_.backoffMs);
    double delay = intervals_.backoffMs;
    for (unsigned i = 1; i < unreachableFailures_ && delay < longest; ++i) delay *= 2;
    return std::int64_t(std::min(delay * g_random_double_range(1.0, 1.25), longest));
}

void UpdateManager::armTimer(std::int64_t ms, GSourceFunc callback) {
    if (timer_) g_source_remove(timer_);
    timer_ = g_timeout_add(guint(std::clamp<std::int64_t>(ms, 0, G_MAXUINT)), callback, this);
}

void UpdateManager::armTick(std::int64_t ms) {
    armTimer(ms, &UpdateManager::onTick);
}

gboolean UpdateManager::onTick(gpointer self) {
    auto* manager = static_cast<UpdateManager*>(self);
    manager->timer_ = 0;
    manager->lastTickMs_ = nowMs();
    spawn(manager->runCycle());
    return G_SOURCE_REMOVE;
}

gboolean UpdateManager::onStuck(gpointer self) {
    auto* manager = static_cast<UpdateManager*>(self);
    manager->timer_ = 0;
    debugLog("timer restarted!");
    // The stuck cycle is left to end by itself, unheard; the next tick starts anew.
    ++manager->cycle_;
    manager->busy_ = false;
    manager->armTick(manager->intervals_.tickMs);
    return G_SOURCE_REMOVE;
}

Task<void> UpdateManager::runCycle() {
    const std::uint64_t cycle = ++cycle_;
    busy_ = true;
    armTimer(intervals_.abandonMs, &UpdateManager::onStuck);
    dropListenCall();
    GCancellable* abort = g_cancellable_new();
    listenAbort_ = G_CANCELLABLE(g_object_ref(abort));
    struct Owned {
        GCancellable* c;
        ~Owned() { g_object_unref(c); }
    } owned{abort};
    std::int64_t waitMs = -1;
    try {
        Response response = co_await LoginManager::instance().loginIfFailed([abort]() {
            HttpAbortScope droppable(abort);
            return NotificationManager::instance().listenForNotificationUpdates(true);
        });
        if (cycle != cycle_) co_return;  // dropped, stopped or given up as stuck meanwhile
        auto& reachability = Reachability::instance();
        bool wasReachable = reachability.reachable();
        // The next call waits for a growing back-off while the service is out
        // of reach, rather than a fixed 10 s.
        bool unconfirmed = false;
        if (response.statusCode() != Response::noAnswer) {
            unreachableFailures_ = 0;
            failureUnconfirmed_ = false;
        } else if (wasReachable && !failureUnconfirmed_) {
            // One call cut short proves little: the title says "out of reach"
            // only when a second one, at once, fails too.
            failureUnconfirmed_ = unconfirmed = true;
            waitMs = 0;
        } else {
            waitMs = nextUnreachableDelayMs();
        }
        reachability.setReachable(waitMs < 0 || unconfirmed);
        bool changed = NotificationManager::instance().handleListenerResponse(response);
        // Back in reach: whatever was missed is fetched now, the lists that
        // failed meanwhile included. Otherwise a list that cannot be fetched
        // is retried by the fetch coordinator on its own back-off.
        if (!wasReachable && waitMs < 0) {
            cancelListRetries();
            changed = true;
        }
        if (changed) spawn(EntityManager::instance().fetchAll(true));
        // A chat whose changes could not be read last time is asked again,
        // once per cycle while the service answers.
        else if (waitMs < 0)
            MessageManager::instance().retrySyncs();
    } catch (const std::exception& e) {
        debugLog(std::string("timer failed: ") + e.what());
    }
    if (cycle != cycle_) co_return;  // stopped or given up as stuck meanwhile
    if (listenAbort_ == abort) g_clear_object(&listenAbort_);
    busy_ = false;
    if (waitMs >= 0) {
        armTick(waitMs);
        co_return;
    }
    std::int64_t tick = std::max(intervals_.tickMs, 1u);
    std::int64_t sinceTick = std::max<std::int64_t>(nowMs() - lastTickMs_, 0);
    armTick(tick - sinceTick % tick);
}

Task<Response> UpdateManager::fetchLatestAppVersion() {
    Request request(Endpoints::latestVersion, RequestMethod::get);
    request.setParam("version", version);
    request.setParam("platform", platform);
    co_return co_await request.send();
}

Task<std::optional<AppInfo>> UpdateManager::checkForAppUpdates(bool showAlways) {
    latestAppInfo_.reset();
    try {
        Response response = co_await fetchLatestAppVersion();
        const auto* app = response.success() ? response.getElement("app") : nullptr;
        if (!app || !app->is_object()) co_return std::nullopt;
        AppInfo info = AppInfo::fromJson(*app);
        if (info.version == version) co_return std::nullopt;
        if (!showAlways && info.version == SettingsManager::getV("latestUpdateChecked")) co_return std::nullopt;
        latestAppInfo_ = info;
        co_return info;
    } catch (const std::exception& e) {
        debugLog(std::string("version check failed: ") + e.what());
        co_return std::nullopt;
    }
}

Task<bool> UpdateManager::checkForAppUpdatesWithInfoDialog(bool showAlways) {
    auto info = co_await checkForAppUpdates(showAlways);
    auto& bus = NotifierManager::instance();
    if (!info || !info->version) {
        if (showAlways) bus.notifyListeners(NotifierEvent::newAppVersionAvailable);
        co_return false;
    }
    bus.notifyListeners(NotifierEvent::newAppVersionAvailable);
    SettingsManager::instance().setValue("latestUpdateChecked", info->version);
    spawn(SettingsManager::instance().save());
    co_return true;
}

Task<bool> UpdateManager::onBackgroundUpdateCalled() {
    try {
        co_await LoginManager::instance().login(SettingsManager::getV("username"), SettingsManager::getV("password"));
        // Kept in the account's store, open once signed in.
        EntityManager::instance().loadLastFetchedTimestamps();
        Response response = co_await NotificationManager::instance().listenForNotificationUpdates(false);
        const auto* stamp = response.success() ? response.getElement("lastNotificationChangeTimestamp") : nullptr;
        if (!stamp) co_return true;
        if (!json::isInt(*stamp)) throw json::DecodeError("\"lastNotificationChangeTimestamp\" is not an integer");
        const auto& last = ChatManager::instance().lastFetchedTimestamp;
        if (!last) co_return true;
        std::int64_t mark = json::parseDecimal(*last).value_or(0);
        if (stamp->get<std::int64_t>() >= mark) co_return co_await EntityManager::instance().fetchAll(true);
        co_return true;
    } catch (const std::exception& e) {
        debugLog(std::string("background update failed: ") + e.what());
        co_return false;
    }
}

}  // namespace korvel
