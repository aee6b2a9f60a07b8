/*
 * Turns one API call into an answer object. dispatch splits the path, looks up the endpoint,
 * settles who the caller is, runs the handler and wraps its payload with envelope. Checks and
 * handlers report failure by throwing: an ApiError keeps its own code, HTTP status and text, while
 * another std::exception is logged and answered as a plain 500 without its details.
 */
#include "Dispatch.h"

#include <glib.h>

#include "Core/Log.h"
#include "Endpoints.h"

namespace korvel::sandbox {

Json envelope(int code, std::int64_t now, Json payload, const std::string& message) {
    Json status = {{"code", code}};
    if (!message.empty()) status["message"] = message;
    // Written after the payload is filled, so these two keys win over equal ones from a handler.
    payload["status"] = std::move(status);
    payload["requestTimestamp"] = now;
    return payload;
}

Outcome dispatch(Service& s, const std::string& method, const std::string& apiPath, Params params,
                 const std::string& sessionId, std::optional<Id> actingUser, std::int64_t now) {
    Outcome out;
    try {
        Call call;
        call.method = method;
        call.path = apiPath;
        call.params = std::move(params);
        call.sessionId = sessionId;
        call.now = now;
        // Skips the leading slash: "/a/5" gives segments "a" and "5", so the id has index 1.
        gchar** parts = g_strsplit(apiPath.c_str() + (apiPath.empty() ? 0 : 1), "/", -1);
        for (gchar** p = parts; *p; ++p) call.segments.emplace_back(*p);
        g_strfreev(parts);
        bool pathKnown = false;
        const Endpoint* e = findEndpoint(method, call.segments, pathKnown);
        if (!e)
            throw ApiError(Code::noSuchEndpoint, pathKnown ? 405 : 404,
                           pathKnown ? "method not allowed here" : "no such endpoint");
        if (e->needsSession) {
            std::optional<Id> user = actingUser;
            if (!user && !sessionId.empty()) user = s.store.sessionUser(sessionId, now);
            // An acting user must exist in the store too, otherwise the answer is also 401.
            if (!user || !s.store.user(*user)) throw ApiError(Code::sessionInvalid, 401, "session missing or expired");
            call.user = *user;
            s.store.seenOnline(call.user, now);
        }
        // Set before the handler runs, so a call that fails there still reports its user.
        out.user = call.user;
        Answer a = e->handler(s, call);
        out.holdAfter = a.holdAfter;
        out.body = envelope(Code::ok, now, std::move(a.payload));
    } catch (const ApiError& e) {
        out.httpStatus = e.httpStatus;
        out.body = envelope(e.code, now, Json::object(), e.what());
    } catch (const std::exception& e) {
        debugLog(std::string("sandbox: ") + method + " " + apiPath + " failed: " + e.what());
        out.httpStatus = 500;
        out.body = envelope(Code::internal, now, Json::object(), "internal error");
    }
    return out;
}

}  // namespace korvel::sandbox
