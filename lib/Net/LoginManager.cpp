/*
 * Signs the user in and out, and renews the session when a call reports it invalid. One manager
 * holds the credentials and the session id: login() fills them, loginIfFailed() reuses them, and
 * clearUserData() empties them along with the saved settings. Listeners hear loginUpdated after
 * the session id has been set or reset, so they can read the new state.
 */
#include "Net/LoginManager.h"

#include "Core/Log.h"
#include "Core/LogRedaction.h"
#include "EntityManagers/UserManager.h"
#include "Net/Endpoints.h"
#include "Net/Request.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"

namespace korvel {

LoginManager& LoginManager::instance() {
    static LoginManager* manager = new LoginManager();
    return *manager;
}

Task<Response> LoginManager::login(std::optional<std::string> username, std::optional<std::string> password) {
    // Without a username the stored pair is used again, as loginIfFailed() does. With one, both
    // values are replaced, so an absent password also clears the stored one.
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
            sid_ = sid->get<std::string>();
            addLogSecret(*sid_);
            // parseUser() catches its own decoding errors, so an unreadable user record does not
            // undo the session just stored.
            if (const auto* user = json::member(*login, "user")) UserManager::instance().parseUser(*user, true);
        } else {
            sid_.reset();
        }
    } catch (const std::exception& e) {
        debugLog(std::string("login failed: ") + e.what());
        sid_.reset();
        // Replaces a reply that arrived but could not be decoded, so its success status does not
        // reach the caller.
        result = Response();
    }
    NotifierManager::instance().notifyListeners(NotifierEvent::loginUpdated);
    co_return result;
}

Task<Response> LoginManager::loginIfFailed(Call call) {
    try {
        Response first = co_await call();
        if (first.statusCode() != Response::sessionInvalid) co_return first;
        Response relogin = co_await login();
        // The call may run twice, so it must be repeatable. The second result is returned as it
        // is, which rules out a loop of renewed sign-ins.
        if (relogin.statusCode() == 0) co_return co_await call();
        // A refused stored password is forgotten while the username stays. The clearing is not
        // awaited.
        if (relogin.statusCode() == Response::loginRefused && password_ && !password_->empty())
            spawn(clearUserData(true));
        co_return relogin;
    } catch (const std::exception& e) {
        debugLog(std::string("call failed: ") + e.what());
        co_return Response();
    }
}

Task<bool> LoginManager::clearUserData(bool passwordOnly) {
    sid_.reset();
    auto& settings = SettingsManager::instance();
    if (!passwordOnly) {
        settings.setValue("username", "");
        username_.reset();
    }
    settings.setValue("password", "");
    password_.reset();
    // The fields are emptied before this wait, so code running during the save already finds no
    // session.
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

// Clears the fields in memory; saved settings stay and no listener is told.
void LoginManager::resetForTesting() {
    username_.reset();
    password_.reset();
    sid_.reset();
}

}  // namespace korvel
