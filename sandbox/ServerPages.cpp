// Addresses outside the API: stored files, the browser redirects, release
// notes and the control path.
#include <glib.h>

#include <algorithm>

#include "Core/Clock.h"
#include "Core/Log.h"
#include "Crypto.h"
#include "Dispatch.h"
#include "Server.h"

namespace korvel::sandbox {

namespace {

// Makes text fit for HTML content and attributes. GLib allocates the result, so it is copied and
// freed here; a NUL byte would end the text early.
std::string escape(const std::string& text) {
    gchar* e = g_markup_escape_text(text.c_str(), -1);
    std::string out(e);
    g_free(e);
    return out;
}

// Escapes the title itself but inserts bodyHtml as it is, so callers must escape whatever text
// they put into the body.
std::string page(const std::string& title, const std::string& bodyHtml) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escape(title) +
           "</title><style>body{font-family:sans-serif;max-width:40em;margin:2em auto;line-height:1.5}"
           ".meta{color:#666}</style></head><body>" +
           bodyHtml + "</body></html>";
}

// Uses the machine's local time zone and gives an empty string when GLib can't represent the
// timestamp.
std::string formatTime(std::int64_t ts) {
    GDateTime* dt = g_date_time_new_from_unix_local(ts);
    if (!dt) return {};
    gchar* s = g_date_time_format(dt, "%Y-%m-%d %H:%M");
    std::string out(s ? s : "");
    g_free(s);
    g_date_time_unref(dt);
    return out;
}

// Escapes before inserting the breaks, since the other order would turn the tags into visible
// text: "a\nb" becomes "<p>a<br>b</p>".
std::string paragraphs(const std::string& text) {
    std::string out = "<p>";
    for (char c : escape(text)) out += c == '\n' ? std::string("<br>") : std::string(1, c);
    return out + "</p>";
}

}  // namespace

// Sets the headers shared by pages and stored files, and leaves others alone, so callers can set
// Cache-Control or Content-Disposition beforehand.
void Server::respondPlain(SoupServerMessage* msg, unsigned httpStatus, const std::string& contentType,
                          std::shared_ptr<const std::string> body) {
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
    // page() carries its styles inline, so the policy has to allow inline styles; scripts and
    // outside resources stay blocked, in stored HTML files too.
    soup_message_headers_replace(h, "Content-Security-Policy",
                                 "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    soup_message_headers_replace(h, "Referrer-Policy", "no-referrer");
    soup_server_message_set_status(msg, httpStatus, nullptr);
    // The stored bytes are shared, not copied, for as long as the answer needs them.
    auto* keep = new std::shared_ptr<const std::string>(std::move(body));
    // The free function deletes the heap-held shared_ptr when the last reference to the bytes
    // goes. The response body takes its own reference, so the local one is dropped right after
    // appending.
    GBytes* bytes = g_bytes_new_with_free_func(
        (*keep)->data(), (*keep)->size(),
        [](gpointer d) { delete static_cast<std::shared_ptr<const std::string>*>(d); }, keep);
    soup_message_headers_set_content_type(h, contentType.c_str(), nullptr);
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
    g_bytes_unref(bytes);
}

bool Server::cutOffFile(SoupServerMessage* msg, const StoredFile& f) {
    std::optional<FaultSpec> fault = faults_.takeExact(soup_server_message_get_method(msg), "/redirect");
    if (!fault || (fault->kind != FaultKind::closeMidBody && fault->kind != FaultKind::stallMidBody)) return false;
    debugLog(std::string("sandbox: fault ") + faultKindName(fault->kind) + " on the file " + f.filename);
    cutOffMidBody(msg, 200, *f.data, fault->kind == FaultKind::stallMidBody, fault->delayMs);
    return true;
}

void Server::handleMedia(SoupServerMessage* msg, const std::string& path) {
    auto html = [&](unsigned status, const std::string& text) {
        respondPlain(msg, status, "text/html; charset=utf-8", std::make_shared<std::string>(page(text, escape(text))));
    };
    std::string method = soup_server_message_get_method(msg);
    if (method != "GET" && method != "HEAD") return html(405, "Method not allowed");
    auto slash = path.find('/');
    const StoredFile* f = service_.store.file(path.substr(0, slash));
    if (!f) return html(404, "No such file");
    bool thumbnail = slash != std::string::npos && path.substr(slash + 1) == "thumbnail.png";
    if (thumbnail && !f->thumbnail) return html(404, "No such file");
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                                 "private, max-age=86400");
    if (!thumbnail && f->chatId && cutOffFile(msg, *f)) return;
    respondPlain(msg, 200, thumbnail ? "image/png" : f->contentType, thumbnail ? f->thumbnail : f->data);
}

void Server::handleRedirect(SoupServerMessage* msg) {
    auto html = [&](unsigned status, const std::string& title, const std::string& body) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
        respondPlain(msg, status, "text/html; charset=utf-8", std::make_shared<std::string>(page(title, body)));
    };
    const char* q = g_uri_get_query(soup_server_message_get_uri(msg));
    auto params = Params::parse(q ? q : "");
    if (!params) return html(400, "Bad request", "<p>Malformed address.</p>");
    std::int64_t now = Clock::nowSeconds();
    std::string sid = params->get("sid").value_or("");
    auto user = sid.empty() ? std::nullopt : service_.store.sessionUser(sid, now);
    if (!user) return html(401, "Session expired", "<p>Your session has expired. Log in again in korvel.</p>");
    std::string target = params->get("target").value_or("");
    std::string id = params->get("id").value_or("");
    Store& store = service_.store;
    if (target == "file") {
        const StoredFile* f = store.file(id);
        const Chat* c = f && f->chatId ? store.chat(f->chatId) : nullptr;
        if (!f || (f->chatId && (!c || !c->isMember(*user)))) return html(404, "Not found", "<p>No such file.</p>");
        if (service_.options.fileRedirect) {
            // As a service that keeps its files elsewhere: the media address, whose random id is the capability.
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
            soup_server_message_set_redirect(msg, 302, ("/media/" + f->hash).c_str());
            return;
        }
        gchar* escaped = g_uri_escape_string(f->filename.c_str(), nullptr, FALSE);
        std::string disposition = std::string("attachment; filename*=UTF-8''") + escaped;
        g_free(escaped);
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Disposition",
                                     disposition.c_str());
        if (cutOffFile(msg, *f)) return;
        return respondPlain(msg, 200, f->contentType, f->data);
    }
    auto messageId = parseInteger(id);
    if (target != "message" || !messageId) return html(404, "Not found", "<p>Nothing to show.</p>");
    if (const Post* p = store.post(*messageId)) {
        bool allowed = std::find(p->audience.begin(), p->audience.end(), *user) != p->audience.end();
        if (!allowed) return html(404, "Not found", "<p>Nothing to show.</p>");
        store.markPostRead(*user, p->id, now);
        std::string kind = p->task ? "Task" : p->parentId ? "Comment" : "Post";
        return html(200, p->subject,
                    "<h1>" + escape(p->subject.empty() ? kind : p->subject) + "</h1><p class=\"meta\">" + kind +
                        " by " + escape(store.displayName(p->creatorId)) + ", " + formatTime(p->createdAt) + "</p>" +
                        paragraphs(p->text));
    }
    if (const Event* e = store.eventByMessage(*messageId)) {
        if (!e->invitees.count(*user)) return html(404, "Not found", "<p>Nothing to show.</p>");
        std::string when = formatTime(e->start) + (e->end ? " – " + formatTime(e->end) : "");
        return html(200, e->title,
                    "<h1>" + escape(e->title) + "</h1><p class=\"meta\">" + escape(when) + " · " + escape(e->location) +
                        " · by " + escape(store.displayName(e->creatorId)) + "</p>" + paragraphs(e->description));
    }
    if (const Message* m = store.message(*messageId)) {
        const Chat* c = store.chat(m->chatId);
        if (!c || !c->isMember(*user) || m->deleted) return html(404, "Not found", "<p>Nothing to show.</p>");
        return html(200, "Message",
                    "<p class=\"meta\">" + escape(store.displayName(m->senderId)) + ", " + formatTime(m->sentAt) +
                        "</p>" + paragraphs(m->text));
    }
    html(404, "Not found", "<p>Nothing to show.</p>");
}

// The version comes from the address and is escaped for the body; page() gets it raw for the
// title, as escaping it here would do so twice.
void Server::handleRelease(SoupServerMessage* msg, const std::string& version) {
    std::string body = "<h1>korvel " + escape(version) +
                       "</h1><p>This release page is served by korvel-sandbox, a stand-in for the real service. "
                       "There is nothing to download here.</p>";
    respondPlain(msg, 200, "text/html; charset=utf-8", std::make_shared<std::string>(page("korvel " + version, body)));
}

// Checks peer, token, method and body in that order, then hands the operation to control_ and
// sends back its status and answer. Failures use the same JSON shape, with "ok" false and the
// reason in "error".
void Server::handleControl(SoupServerMessage* msg, const std::string& op) {
    const std::int64_t now = Clock::nowSeconds();
    auto fail = [&](unsigned status, const std::string& why) {
        respond(msg, status, Json{{"ok", false}, {"error", why}, {"time", now}}, std::nullopt);
    };
    GSocketAddress* remote = soup_server_message_get_remote_address(msg);
    // The type check must precede the cast, since a peer address may be absent or of another kind
    // than inet.
    bool loopback = remote && G_IS_INET_SOCKET_ADDRESS(remote) &&
                    g_inet_address_get_is_loopback(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
    const char* token = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "X-Control-Token");
    // Until a handler and a non-empty token are in place, each control call gets 403. A missing
    // header is caught before the comparison, which needs a real string.
    if (!loopback || !control_ || controlToken_.empty() || !token || !constantTimeEquals(token, controlToken_))
        return fail(403, "control token missing or wrong");
    std::string method = soup_server_message_get_method(msg);
    if (method != "POST") return fail(405, "control calls are POST with a JSON body");
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize len = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &len));
    // An empty body counts as {}, so operations without arguments need none. Parsing doesn't
    // throw: malformed text comes back as discarded, and both that and a non-object such as [1]
    // end in 400.
    Json request = len ? Json::parse(data, data + len, nullptr, false) : Json::object();
    g_bytes_unref(bytes);
    if (request.is_discarded() || !request.is_object()) return fail(400, "the body must be a JSON object");
    auto [status, answer] = control_(op, request);
    respond(msg, status, std::move(answer), std::nullopt);
}

}  // namespace korvel::sandbox
