// The endpoint table, login, logout, version, listen and user search.
#include <glib.h>

#include <algorithm>

#include "Crypto.h"
#include "Endpoints.h"

namespace korvel::sandbox {

// Built once, on the first call, and returned by reference, so the Endpoint pointers that
// findEndpoint hands out stay valid while the program runs. One path may have several rows with
// different methods, such as POST and DELETE for "/conversations/{id}".
const std::vector<Endpoint>& endpoints() {
    static const std::vector<Endpoint> table = {
        {"POST", "/login", false, &login},
        {"GET", "/logout", false, &logout},
        {"GET", "/latestVersion", false, &latestVersion},
        {"GET", "/listen/notifications", true, &listen},
        {"GET", "/users", true, &searchUsers},
        {"GET", "/users/{me}/conversations", true, &listChats},
        {"POST", "/conversations", true, &createChat},
        {"GET", "/conversations/check", true, &checkChat},
        {"POST", "/conversations/{id}", true, &updateChat},
        {"DELETE", "/conversations/{id}", true, &deleteChat},
        {"POST", "/conversations/{id}/users", true, &addMembers},
        {"DELETE", "/conversations/{id}/users", true, &removeMembers},
        {"POST", "/conversations/{id}/userNotifications", true, &muteChat},
        {"POST", "/notifications", true, &markChatRead},
        {"GET", "/conversations/{id}/messages", true, &listMessages},
        {"POST", "/conversations/{id}/messages", true, &postMessage},
        {"GET", "/users/{me}/notifications", true, &listNotifications},
        {"GET", "/users/{me}/notifications/count", true, &countNotifications},
        {"GET", "/users/{me}/events", true, &listEvents},
    };
    return table;
}

namespace {

// Compares a pattern with a split request path, part by part; the counts must agree. pattern + 1
// skips the leading slash, so each pattern has to start with one. "/conversations/{id}/messages"
// gives three parts and fits "conversations", "42", "messages", but not "conversations", "abc",
// "messages".
bool matches(const char* pattern, const std::vector<std::string>& segments) {
    gchar** parts = g_strsplit(pattern + 1, "/", -1);
    guint n = g_strv_length(parts);
    bool ok = n == segments.size();
    for (guint i = 0; ok && i < n; ++i) {
        std::string p = parts[i];
        // A placeholder takes digits only, so "check" can't pass for an {id}. {me} isn't compared
        // with the caller here; requireSelf does that.
        if (p == "{me}" || p == "{id}")
            ok = !segments[i].empty() && segments[i].find_first_not_of("0123456789") == std::string::npos;
        else
            ok = p == segments[i];
    }
    g_strfreev(parts);
    return ok;
}

}  // namespace

// With no result, pathKnown tells two cases apart: PUT on "/login" leaves it true (the path exists
// under another method), an unlisted path leaves it false.
const Endpoint* findEndpoint(const std::string& method, const std::vector<std::string>& segments, bool& pathKnown) {
    pathKnown = false;
    // "/conversations/check" is fixed text and wins over "/conversations/{id}".
    for (const auto& e : endpoints()) {
        if (!matches(e.pattern, segments)) continue;
        pathKnown = true;
        // A row with the wrong method doesn't end the search: DELETE "/conversations/7" first
        // meets the POST row and finds its own further down.
        if (method == e.method) return &e;
    }
    return nullptr;
}

void requireSelf(const Call& call, std::size_t index) {
    if (call.segmentId(index) != call.user) throw forbidden("that is another user's data");
}

// A missing limit gives the fallback, which isn't checked against max. A limit out of range is
// refused, not clamped: with 50 and 200, as in searchUsers, 200 passes while 0 and 201 throw.
std::size_t limitParam(const Call& call, std::size_t fallback, std::size_t max) {
    auto n = call.params.integer("limit");
    if (!n) return fallback;
    if (*n < 1 || static_cast<std::size_t>(*n) > max)
        throw badRequest("limit must lie between 1 and " + std::to_string(max));
    return static_cast<std::size_t>(*n);
}

// Tests existence before membership, so an unknown id answers "not found" and a chat of other
// people "forbidden". The reference is to the object the store returned, not to a copy.
const Chat& memberChat(Service& s, const Call& call, Id chatId) {
    const Chat* c = s.store.chat(chatId);
    if (!c) throw notFound("no chat " + std::to_string(chatId));
    if (!c->isMember(call.user)) throw forbidden("not a member of chat " + std::to_string(chatId));
    return *c;
}

// Checks the text strictly first, because g_base64_decode has no way to report an error. "QUI="
// gives "AB"; "QU=I" fails because a letter follows the padding, "QUI" because its length is no
// multiple of 4.
std::string decodeBase64(const std::string& text, const std::string& what) {
    std::size_t pad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=')
            ++pad;
        else if (!alpha || pad)
            throw badRequest(what + " is not base64");
    }
    if (text.size() % 4 || pad > 2) throw badRequest(what + " is not base64");
    if (text.empty()) return {};
    gsize len = 0;
    guchar* raw = g_base64_decode(text.c_str(), &len);
    // The length comes from len and not from a terminator, so zero bytes in the data survive.
    std::string out(reinterpret_cast<char*>(raw), len);
    g_free(raw);
    return out;
}

// Unknown name, deleted account and wrong password all end in the same 401 answer. A missing
// password is checked as an empty one. The session is created only after the check has passed.
Answer login(Service& s, const Call& call) {
    auto name = call.params.get("username");
    auto password = call.params.get("password");
    const User* u = name && !name->empty() ? s.store.userByLogin(*name) : nullptr;
    bool usable = u && !u->deleted;
    // Always one full hash check, so a wrong name costs as much as a wrong password.
    bool ok = verifyPassword(password.value_or(""), usable ? u->passwordHash : std::string());
    // usable is tested as well as ok, so u can't be null below, whatever the check against an
    // empty hash returned.
    if (!ok || !usable) throw ApiError(Code::loginRefused, 401, "wrong user name or password");
    std::string sid = s.store.createSession(u->id, call.now);
    s.store.seenOnline(u->id, call.now);
    Answer a;
    a.payload["login"] = {{"sid", sid}, {"user", s.views.user(*u)}};
    return a;
}

Answer logout(Service& s, const Call& call) {
    // The client sends no session here; one that is sent ends.
    if (!call.sessionId.empty()) s.store.endSession(call.sessionId);
    return {};
}

// A request without a platform is treated like "linux"; for another platform the answer has no
// "app" entry. Both addresses lead to the same page, ending in "/releases/0.9.7" for version
// 0.9.7.
Answer latestVersion(Service& s, const Call& call) {
    Answer a;
    auto platform = call.params.get("platform");
    if (platform && *platform != "linux") return a;  // nothing published for it
    const std::string& v = s.options.appVersion;
    std::string page = s.views.baseUrl() + "/releases/" + v;
    a.payload["app"] = {{"version", v}, {"infoUrl", page}, {"downloadUrl", page}};
    return a;
}

// Answers at once if the client gave no timestamp or the user's mark is newer than it. Otherwise
// it sets holdAfter and leaves the payload empty; it doesn't wait itself. With a mark of 1700, a
// client at 1650 gets 1700 and a client at 1700 is held.
Answer listen(Service& s, const Call& call) {
    Answer a;
    auto since = call.params.integer("lastNotificationTimestamp");
    std::int64_t mark = s.store.mark(call.user);
    if (since && mark <= *since) {
        a.holdAfter = *since;
        return a;
    }
    a.payload["lastNotificationChangeTimestamp"] = mark;
    return a;
}

Answer searchUsers(Service& s, const Call& call) {
    std::string search = call.params.get("search").value_or("");
    // Counts characters, not bytes: 200 umlauts take 400 bytes in UTF-8 and still pass.
    if (g_utf8_strlen(search.c_str(), -1) > 200) throw badRequest("search text too long");
    std::size_t limit = limitParam(call, 50, 200);
    Json users = Json::array();
    for (const User* u : s.store.searchUsers(search, call.user, limit)) users.push_back(s.views.user(*u));
    Answer a;
    a.payload["users"] = std::move(users);
    return a;
}

}  // namespace korvel::sandbox
