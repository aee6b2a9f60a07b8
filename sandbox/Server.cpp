#include "Server.h"

#include <algorithm>

#include "Core/Clock.h"
#include "Core/Log.h"
#include "Crypto.h"
#include "Dispatch.h"

namespace korvel::sandbox {

namespace {

std::string header(SoupServerMessage* msg, const char* name) {
    const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
    return v ? v : "";
}

// The value of one cookie in the request's Cookie headers.
std::optional<std::string> cookie(SoupServerMessage* msg, const std::string& name) {
    // All Cookie headers are searched and the last match wins. A pair is split at its first =, so
    // "XSRF-TOKEN=a=b" gives "a=b". A cookie that is absent gives none, which differs from an
    // empty value.
    std::optional<std::string> found;
    SoupMessageHeadersIter it;
    const char *n, *v;
    soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
    while (soup_message_headers_iter_next(&it, &n, &v)) {
        if (g_ascii_strcasecmp(n, "Cookie") != 0) continue;
        gchar** pairs = g_strsplit(v, ";", -1);
        for (gchar** p = pairs; *p; ++p) {
            std::string pair = g_strstrip(*p);
            auto eq = pair.find('=');
            if (eq != std::string::npos && pair.substr(0, eq) == name) found = pair.substr(eq + 1);
        }
        g_strfreev(pairs);
    }
    return found;
}

std::string requestBody(SoupServerMessage* msg) {
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize len = 0;
    const char* d = static_cast<const char*>(g_bytes_get_data(bytes, &len));
    // For an empty body the data pointer may be null, which std::string must not be given.
    std::string body(d ? d : "", len);
    g_bytes_unref(bytes);
    return body;
}

// What the one-shot handler of a cut-off answer does once the half is written.
struct CutOff {
    std::weak_ptr<Server*> server;
    bool stall = false;
    unsigned stallMs = 0;
    SoupServerMessage* msg = nullptr;
};

}  // namespace

Server::Server(Service& service, Faults& faults) : service_(service), faults_(faults) {}

Server::~Server() {
    stop();
}

bool Server::start(const CertificateFiles& certs, std::string& error) {
    GError* e = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_files(certs.certFile.c_str(), certs.keyFile.c_str(), &e);
    if (!cert) {
        error = std::string("cannot load the certificate: ") + e->message;
        g_error_free(e);
        return false;
    }
    server_ = soup_server_new("tls-certificate", cert, "server-header", "korvel-sandbox", nullptr);
    g_object_unref(cert);
    soup_server_add_handler(server_, nullptr, &Server::onRequest, this, nullptr);
    g_signal_connect(server_, "request-started", G_CALLBACK(&Server::onRequestStarted), this);
    GInetAddress* inet = g_inet_address_new_from_string(service_.options.address.c_str());
    if (!inet || !g_inet_address_get_is_loopback(inet)) {
        if (inet) g_object_unref(inet);
        error = "only a loopback address (127.0.0.1 or ::1) may be served";
        stop();
        return false;
    }
    GSocketAddress* addr = g_inet_socket_address_new(inet, static_cast<guint16>(service_.options.port));
    g_object_unref(inet);
    bool ok = soup_server_listen(server_, addr, SOUP_SERVER_LISTEN_HTTPS, &e);
    g_object_unref(addr);
    if (!ok) {
        error = std::string("cannot listen: ") + e->message;
        g_error_free(e);
        stop();
        return false;
    }
    // The port from the listening socket itself: libsoup's own listener keeps
    // the address it reports for soup_server_get_uris and never frees it.
    GSList* sockets = soup_server_get_listeners(server_);
    GSocketAddress* bound = g_socket_get_local_address(G_SOCKET(sockets->data), nullptr);
    g_slist_free(sockets);
    port_ = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)) : 0;
    if (bound) g_object_unref(bound);
    return true;
}

void Server::stop() {
    releaseListeners();
    while (!parked_.empty()) release(parked_.front());
    while (!stalled_.empty()) closeStalled(stalled_.front());
    if (server_) {
        soup_server_disconnect(server_);
        g_object_unref(server_);
        server_ = nullptr;
    }
}

void Server::setControl(std::string token, ControlHandler handler) {
    controlToken_ = std::move(token);
    control_ = std::move(handler);
}

void Server::onRequestStarted(SoupServer*, SoupServerMessage* msg, gpointer data) {
    // Overlong bodies are refused from their headers, before they are read.
    g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                         auto* server = static_cast<Server*>(self);
                         SoupMessageHeaders* h = soup_server_message_get_request_headers(m);
                         std::size_t max = server->service_.options.maxBodyBytes;
                         bool chunked = soup_message_headers_get_encoding(h) == SOUP_ENCODING_CHUNKED;
                         // A chunked body announces no length to compare, so it is refused with
                         // 411. With a limit of 32 MiB, a length of 33554432 passes and 33554433
                         // gets 413.
                         if (chunked || static_cast<std::size_t>(soup_message_headers_get_content_length(h)) > max) {
                             std::string text = envelope(Code::tooLarge, Clock::nowSeconds(), Json::object(),
                                                         chunked ? "a body needs a Content-Length"
                                                                 : "body larger than " + std::to_string(max) + " bytes")
                                                    .dump();
                             soup_server_message_set_status(m, chunked ? 411 : 413, nullptr);
                             soup_server_message_set_response(m, "application/json; charset=utf-8", SOUP_MEMORY_COPY,
                                                              text.data(), text.size());
                             // The unread body may still arrive on this connection, where it would
                             // be taken for the next request.
                             soup_message_headers_replace(soup_server_message_get_response_headers(m), "Connection",
                                                          "close");
                         }
                     }),
                     data);
}

void Server::onRequest(SoupServer*, SoupServerMessage* msg, const char* pathC, GHashTable*, gpointer data) {
    auto* self = static_cast<Server*>(data);
    std::string path = pathC ? pathC : "/";
    try {
        // API paths keep their slash and the other prefixes lose it: "/v3/chats" is passed on as
        // "/chats", "/media/abc" as "abc". A path like "/v3x" matches nothing and gets 404.
        if (path == "/v3" || path.rfind("/v3/", 0) == 0)
            self->handleApi(msg, path.substr(3));
        else if (path.rfind("/control/", 0) == 0)
            self->handleControl(msg, path.substr(9));
        else if (path.rfind("/media/", 0) == 0)
            self->handleMedia(msg, path.substr(7));
        else if (path == "/redirect")
            self->handleRedirect(msg);
        else if (path.rfind("/releases/", 0) == 0)
            self->handleRelease(msg, path.substr(10));
        else
            self->respond(msg, 404, envelope(Code::noSuchEndpoint, Clock::nowSeconds(), Json::object(), "not found"),
                          std::nullopt);
    } catch (const std::exception& e) {
        // Exceptions must not travel through libsoup's C code, so they end here. The detail goes
        // to the log, and the client gets a general message.
        debugLog(std::string("sandbox: request failed: ") + e.what());
        self->respond(msg, 500, envelope(Code::internal, Clock::nowSeconds(), Json::object(), "internal error"),
                      std::nullopt);
    }
}

void Server::handleApi(SoupServerMessage* msg, const std::string& apiPath) {
    const std::int64_t now = Clock::nowSeconds();
    const std::string method = soup_server_message_get_method(msg);
    if (callObserver_) callObserver_(method, apiPath);
    auto fail = [&](int code, unsigned http, const std::string& why) {
        respond(msg, http, envelope(code, now, Json::object(), why), std::nullopt);
    };
    if (!constantTimeEquals(header(msg, "X-KV-API-KEY"), service_.apiKey))
        return fail(Code::apiKeyInvalid, 401, "API key missing or wrong");
    std::string token = header(msg, "X-XSRF-TOKEN");
    auto cookieToken = cookie(msg, "XSRF-TOKEN");
    if (token.empty() || !cookieToken || !constantTimeEquals(token, *cookieToken))
        return fail(Code::csrfInvalid, 403, "X-XSRF-TOKEN does not match the XSRF-TOKEN cookie");

    std::optional<Params> params;
    if (method == "GET" || method == "DELETE") {
        const char* q = g_uri_get_query(soup_server_message_get_uri(msg));
        params = Params::parse(q ? q : "");
    } else if (method == "POST" || method == "PUT") {
        const char* type = soup_message_headers_get_content_type(soup_server_message_get_request_headers(msg), nullptr);
        if (!type || g_ascii_strcasecmp(type, "application/x-www-form-urlencoded") != 0)
            return fail(Code::notFormEncoded, 415, "the body must be application/x-www-form-urlencoded");
        params = Params::parse(requestBody(msg));
    } else {
        return fail(Code::noSuchEndpoint, 405, "method not allowed");
    }
    if (!params) return fail(Code::badRequest, 400, "malformed parameters");
    if (params->get("markupMode") != std::optional<std::string>("none"))
        return fail(Code::markupModeInvalid, 400, "markupMode must be none");

    std::optional<FaultSpec> fault = faults_.take(method, apiPath);
    if (fault) debugLog(std::string("sandbox: fault ") + faultKindName(fault->kind) + " on " + method + " " + apiPath);
    if (fault && fault->kind == FaultKind::dropUnread) {
        // Gone before the service saw the call: nothing was done.
        if (GIOStream* stream = soup_server_message_steal_connection(msg)) {
            g_io_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
        }
        return;
    }
    Outcome out =
        dispatch(service_, method, apiPath, std::move(*params), header(msg, "X-KV-SESSION"), std::nullopt, now);
    if (out.holdAfter) return hold(msg, out.user, *out.holdAfter, fault);
    respond(msg, out.httpStatus, std::move(out.body), fault);
}

// Pauses the message and keeps a reference to it. The finished flag records that the exchange
// ended meanwhile, for example because the client hung up. The raw pointer given to the handler
// stays valid because parked_ owns the entry until release() has disconnected the handler.
std::shared_ptr<Server::Parked> Server::park(SoupServerMessage* msg) {
    auto p = std::make_shared<Parked>();
    p->msg = msg;
    g_object_ref(msg);
    soup_server_message_pause(msg);
    p->finishedHandler = g_signal_connect(
        msg, "finished",
        G_CALLBACK(+[](SoupServerMessage*, gpointer data) { static_cast<Parked*>(data)->finished = true; }), p.get());
    parked_.push_back(p);
    return p;
}

void Server::release(const std::shared_ptr<Parked>& p) {
    if (p->timer) g_source_remove(std::exchange(p->timer, 0));
    // A finished message has nothing left to send and must not be resumed.
    if (!p->finished) soup_server_message_unpause(p->msg);
    g_signal_handler_disconnect(p->msg, p->finishedHandler);
    g_object_unref(p->msg);
    // Comes last, because stop() passes a reference to the list's own element, which is gone after
    // this.
    parked_.remove(p);
}

void Server::releaseLater(const std::shared_ptr<Parked>& p, unsigned ms) {
    if (ms == 0) return release(p);
    // The weak pointer keeps the timer from prolonging the life of a parked message. GLib deletes
    // this struct with the source, whether the timer fires or is cancelled.
    struct Pending {
        Server* server;
        std::weak_ptr<Parked> parked;
    };
    p->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        +[](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            if (auto parked = pending->parked.lock()) {
                // The source ends itself through the return value, so the id is cleared first;
                // otherwise release() would remove the same source.
                parked->timer = 0;
                pending->server->release(parked);
            }
            return G_SOURCE_REMOVE;
        },
        new Pending{this, p}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void Server::respond(SoupServerMessage* msg, unsigned httpStatus, Json body, const std::optional<FaultSpec>& fault) {
    if (fault && fault->kind == FaultKind::http500) httpStatus = 500;
    if (fault && fault->kind == FaultKind::nonIntegerCode && body.contains("status"))
        body["status"]["code"] = std::to_string(body["status"].value("code", 0));
    std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (fault && fault->kind == FaultKind::malformedJson) text = text.substr(0, text.size() / 2);
    if (fault && fault->kind == FaultKind::emptyBody) text.clear();
    if (fault && fault->kind == FaultKind::closeMidBody) return cutOffMidBody(msg, httpStatus, std::move(text));
    if (fault && fault->kind == FaultKind::stallMidBody)
        return cutOffMidBody(msg, httpStatus, std::move(text), true, fault->delayMs);
    if (fault && fault->kind == FaultKind::dropConnection) {
        // The service did the work; the client hears nothing of it.
        if (GIOStream* stream = soup_server_message_steal_connection(msg)) {
            g_io_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
        }
        return;
    }

    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(h, "Cache-Control", "no-store");
    soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
    soup_server_message_set_status(msg, httpStatus, nullptr);
    soup_server_message_set_response(msg, "application/json; charset=utf-8", SOUP_MEMORY_COPY, text.data(),
                                     text.size());
    if (fault && fault->kind == FaultKind::headDelay) releaseLater(park(msg), fault->delayMs);
}

void Server::cutOffMidBody(SoupServerMessage* msg, unsigned httpStatus, std::string text, bool stall,
                           unsigned stallMs) {
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    soup_server_message_set_status(msg, httpStatus, nullptr);
    soup_message_headers_set_content_type(h, "application/json; charset=utf-8", nullptr);
    // No "Connection: close": a client may then take the early end as the end of the body.
    soup_message_headers_set_content_length(h, static_cast<goffset>(text.size()));
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    std::size_t half = std::max<std::size_t>(1, text.size() / 2);
    soup_message_body_append(body, SOUP_MEMORY_COPY, text.data(), half);
    // Once the half is on the wire, take the connection over: closed, or kept silent.
    g_object_ref(msg);
    auto* cut = new CutOff{self_, stall, stallMs, msg};
    g_signal_connect_data(
        msg, "wrote-body-data", G_CALLBACK(+[](SoupServerMessage* m, guint, gpointer data) {
            auto* taken = new CutOff(*static_cast<CutOff*>(data));
            g_signal_handlers_disconnect_matched(m, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
            g_idle_add(
                +[](gpointer d) -> gboolean {
                    std::unique_ptr<CutOff> owned(static_cast<CutOff*>(d));
                    GIOStream* stream = soup_server_message_steal_connection(owned->msg);
                    g_object_unref(owned->msg);
                    if (!stream) return G_SOURCE_REMOVE;
                    std::shared_ptr<Server*> server = owned->server.lock();
                    if (owned->stall && server) {
                        (*server)->keepStalled(stream, owned->stallMs);
                        return G_SOURCE_REMOVE;
                    }
                    g_io_stream_close(stream, nullptr, nullptr);
                    g_object_unref(stream);
                    return G_SOURCE_REMOVE;
                },
                taken);
        }),
        cut, +[](gpointer data, GClosure*) { delete static_cast<CutOff*>(data); }, GConnectFlags(0));
}

void Server::keepStalled(GIOStream* stream, unsigned ms) {
    auto stalled = std::make_shared<Stalled>();
    stalled->stream = stream;
    stalled_.push_back(stalled);
    if (ms == 0) return;
    struct Pending {
        std::weak_ptr<Server*> server;
        std::weak_ptr<Stalled> stalled;
    };
    stalled->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        +[](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            auto server = pending->server.lock();
            if (auto alive = pending->stalled.lock(); server && alive) {
                alive->timer = 0;
                (*server)->closeStalled(alive);
            }
            return G_SOURCE_REMOVE;
        },
        new Pending{self_, stalled}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void Server::closeStalled(const std::shared_ptr<Stalled>& stalled) {
    if (stalled->timer) g_source_remove(std::exchange(stalled->timer, 0));
    g_io_stream_close(stalled->stream, nullptr, nullptr);
    g_object_unref(stalled->stream);
    stalled_.remove(stalled);
}

}  // namespace korvel::sandbox
