#include "Session/LoginManager.h"

#include "Core/Log.h"
#include "Core/LogRedaction.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Session/LauncherBadge.h"
#include "Session/LocalCache.h"
#include "Session/PlatformNotificationManager.h"
#include "Session/UpdateManager.h"

namespace korvel {

LoginManager& LoginManager::instance() {
    static LoginManager* manager = new LoginManager();
    return *manager;
}

namespace {
// Installed as the library loads, so a store whose call finds the session
// expired can sign in again whoever started it.
[[maybe_unused]] const bool reloginInstalled = [] {
    // The singleton is fetched inside the lambda, so it is built when first needed and not while
    // the library's statics are initialised.
    SessionState::setRelogin([] { return LoginManager::instance().relogin(); });
    return true;
}();
}  // namespace

// A password given without a username is ignored, and a username without a password drops the
// remembered password.
Task<Response> LoginManager::login(std::optional<std::string> username, std::optional<std::string> password) {
    if (username) {
        username_ = username;
        password_ = password;
        if (password) addLogSecret(*password);
    }
    Response result;
    try {
        Request request(Endpoints::login, RequestMethod::post);
        request.setParam("username", username_);
        request.setParam("password", password_);
        result = co_await request.send();
        const auto* login = result.success() ? result.getElement("login") : nullptr;
        if (login && !login->is_object()) throw json::DecodeError("\"login\" is not an object");
        const auto* sid = login ? json::member(*login, "sid") : nullptr;
        if (sid) {
            if (!sid->is_string()) throw json::DecodeError("\"sid\" is not a text");
            SessionState::setSid(sid->get<std::string>());
            addLogSecret(*SessionState::sid());
            if (username_) LocalCache::openAccount(*username_);
            if (const auto* user = json::member(*login, "user")) UserManager::instance().parseUser(*user, true);
        } else {
            SessionState::setSid(std::nullopt);
        }
    } catch (const std::exception& e) {
        debugLog(std::string("login failed: ") + e.what());
        // This also undoes a session id recorded above, when opening the store or reading the user
        // throws afterwards.
        SessionState::setSid(std::nullopt);
        result = Response();
    }
    NotifierManager::instance().notifyListeners(NotifierEvent::loginUpdated);
    co_return result;
}

Task<Response> LoginManager::relogin() {
    Response answer = co_await login();
    // Only the password is cleared, so the username and the local store stay. The clearing is
    // spawned so that the caller gets its answer without waiting for the settings to be saved.
    if (answer.statusCode() == Response::loginRefused && password_ && !password_->empty()) spawn(clearUserData(true));
    co_return answer;
}

Task<bool> LoginManager::clearUserData(bool passwordOnly) {
    SessionState::setSid(std::nullopt);
    auto& settings = SettingsManager::instance();
    if (!passwordOnly) {
        // Nothing of the account stays on the screen either.
        PlatformNotificationManager::instance().removeAllNotifications();
        LauncherBadge::instance().clear();
        // Signing out leaves nothing of the account on the disk.
        LocalCache::removeAccount(username_.value_or(LocalCache::openUsername()));
        settings.setValue("username", "");
        username_.reset();
        // Nor in memory, and nothing asks the service for it any more: no
        // polling, no list waiting for its retry, no answer on its way.
        UpdateManager::instance().stopForegroundUpdates();
        EntityManager::instance().clearAll();
    }
    settings.setValue("password", "");
    password_.reset();
    co_await settings.save();
    NotifierManager::instance().notifyListeners(NotifierEvent::loginUpdated);
    co_return true;
}

Task<void> LoginManager::logout() {
    try {
        co_await Request(Endpoints::logout, RequestMethod::get).send();
    } catch (const std::exception& e) {
        // The service may still hold the session: stay signed in.
        debugLog(std::string("logout failed: ") + e.what());
        co_return;
    }
    spawn(clearUserData());
}

void LoginManager::resetForTesting() {
    username_.reset();
    password_.reset();
    SessionState::setSid(std::nullopt);
}

}  // namespace korvel
