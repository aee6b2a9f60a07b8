/*
 * Keeps the session id, the epoch counter and the re-login call for the whole process, and runs
 * calls with one retry after an expired session.
 */
#include "Net/SessionState.h"

#include "Core/Log.h"

namespace korvel {

namespace {
std::optional<std::string>& currentSid() {
    static std::optional<std::string> sid;
    return sid;
}

std::uint64_t& currentEpoch() {
    static std::uint64_t epoch = 0;
    return epoch;
}

SessionState::Call& relogin() {
    static SessionState::Call call;
    return call;
}
}  // namespace

const std::optional<std::string>& SessionState::sid() {
    return currentSid();
}

void SessionState::setSid(std::optional<std::string> sid) {
    currentSid() = std::move(sid);
}

std::uint64_t SessionState::epoch() {
    return currentEpoch();
}

void SessionState::beginEpoch() {
    ++currentEpoch();
}

void SessionState::setRelogin(Call call) {
    relogin() = std::move(call);
}

Task<Response> SessionState::loginIfFailed(Call call) {
    try {
        Response first = co_await call();
        // With no re-login installed, the 1012 answer goes back to the caller as it is.
        if (first.statusCode() != Response::sessionInvalid || !relogin()) co_return first;
        Response again = co_await relogin()();
        // Invokes the whole call again, so it must read sid() when it runs to use the new id. A
        // second 1012 is returned, not retried.
        if (again.statusCode() == 0) co_return co_await call();
        // A failed re-login's answer replaces the first one.
        co_return again;
    } catch (const std::exception& e) {
        debugLog(std::string("call failed: ") + e.what());
        co_return Response();
    }
}

}  // namespace korvel
