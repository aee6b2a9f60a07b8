#include "Net/Request.h"

#include <sys/random.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/LogRedaction.h"
#include "Core/NetFailure.h"
#include "Net/ServiceConfig.h"
#include "Net/TlsTrust.h"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "0.9.7"
#endif

namespace korvel {

namespace {

// send() reads these limits after its wait for the trust, so a change made during that wait still
// applies to the call.
HttpTimeouts& sharedTimeouts() {
    static HttpTimeouts t;
    return t;
}

unsigned& sharedHeldAnswerMs() {
    static unsigned ms = Request::heldAnswerMs;
    return ms;
}

SoupSession* sharedSession() {
    static SoupSession* session = [] {
        // No I/O time limit of libsoup's: the exchange times the head and the whole answer.
        return soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, "user-agent", "korvel/" KORVEL_VERSION,
                                             nullptr);
    }();
    return session;
}

// A uniformly drawn double in [0, 1) from the kernel's secure generator.
double secureRandomUnit() {
    std::uint64_t bits = 0;
    std::size_t got = 0;
    auto* p = reinterpret_cast<unsigned char*>(&bits);
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from `got` until all 8 are filled. Any other error throws, so no number is made from
    // partly filled bits.
    while (got < sizeof bits) {
        ssize_t n = getrandom(p + got, sizeof bits - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("getrandom failed: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    // Keeps the top 53 bits, the precision of a double, and scales them by 2^-53. With only the
    // highest bit set this gives 2^52 / 2^53 = 0.5; with all bits set the result is still just
    // below 1.
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

const char* methodName(RequestMethod m) {
    switch (m) {
        case RequestMethod::get: return "GET";
        case RequestMethod::post: return "POST";
        case RequestMethod::put: return "PUT";
        case RequestMethod::delete_: return "DELETE";
    }
    return "GET";
}

}  // namespace

Request::Request(std::string path, RequestMethod requestMethod, std::optional<std::string> sessionId)
    : path_(std::move(path)), method_(requestMethod), sessionId_(std::move(sessionId)) {}

void Request::setParam(const std::string& name, std::optional<std::string> value) {
    for (auto& p : params_) {
        if (p.first == name) {
            p.second = std::move(value);
            return;
        }
    }
    // A missing value is stored too: buildQuery writes its bare name, buildBody leaves it out.
    params_.emplace_back(name, std::move(value));
}

void Request::setArrayParam(const std::vector<std::string>& list) {
    // Numbering starts at 0 on each call and goes through setParam, so a second list overwrites
    // equal indices and leaves higher ones from a longer earlier list in place.
    for (std::size_t i = 0; i < list.size(); ++i) setParam("userIDs[" + std::to_string(i) + "]", list[i]);
}

void Request::setArrayParam(const std::vector<std::int64_t>& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
        setParam("userIDs[" + std::to_string(i) + "]", std::to_string(list[i]));
}

Request::Params Request::getSignedParams() const {
    // Works on a copy, so params_ stays as the caller set it. A "markupMode" set by the caller is
    // overridden in its place; otherwise the pair goes last.
    Params copy = params_;
    for (auto& p : copy) {
        if (p.first == "markupMode") {
            p.second = "none";
            return copy;
        }
    }
    copy.emplace_back("markupMode", "none");
    return copy;
}

const std::string& Request::getCSRFToken() {
    // Drawn once per process. If the generator throws, the static stays uninitialised and the next
    // call tries again.
    static const std::string token = [] {
        double value = secureRandomUnit();
        // Large enough: the smallest nonzero value, 2^-53, has 15 zeros after the point, followed
        // by at most 17 significant digits.
        char buf[64];
        // The shortest text that reads back as the same number.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        (void)ec;
        std::string text(buf, end);
        // Registered before the token is handed out, so the log knows it as a secret before a
        // caller can write it.
        addLogSecret(text);
        return text;
    }();
    return token;
}

void Request::setConnectionTimeout() {
    sharedTimeouts().connectMs = 5000;
}

void Request::setTimeoutsForTesting(unsigned connectMs, unsigned headMs, unsigned answerMs, unsigned heldMs) {
    sharedTimeouts().connectMs = connectMs;
    sharedTimeouts().headMs = headMs;
    sharedTimeouts().answerMs = answerMs;
    sharedHeldAnswerMs() = heldMs;
}

HttpTimeouts Request::timeouts() {
    return sharedTimeouts();
}

HttpTimeouts Request::downloadTimeouts() {
    HttpTimeouts t = sharedTimeouts();
    t.answerMs *= 10;
    return t;
}

std::string Request::encodeQueryComponent(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // The byte must be unsigned: a negative char would index before the start of `hex`. The two
    // UTF-8 bytes C3 A9 become "%C3%A9".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Request::buildQuery(const Params& params) {
    std::string q;
    for (const auto& [name, value] : params) {
        if (!q.empty()) q += '&';
        q += encodeQueryComponent(name);
        // Missing and empty values look the same here: a="1", b missing and c="" give "a=1&b&c".
        if (value && !value->empty()) {
            q += '=';
            q += encodeQueryComponent(*value);
        }
    }
    return q;
}

std::string Request::buildBody(const Params& params) {
    std::string body;
    for (const auto& [name, value] : params) {
        // Unlike in the query, a missing value drops the pair and an empty one keeps its equals
        // sign: a="1", b missing and c="" give "a=1&c=&", with the closing ampersand.
        if (!value) continue;
        // The name is written unencoded, so "userIDs[0]" keeps its brackets here, while buildQuery
        // writes "userIDs%5B0%5D".
        body += name;
        body += '=';
        body += encodeQueryComponent(*value);
        body += '&';
    }
    return body;
}

Task<SoupSession*> Request::readySession() {
    const std::string caFile = ServiceConfig::current().caFile;
    co_await TlsTrust::ready();
    if (!caFile.empty()) {
        std::string why;
        if (!TlsTrust::addPemFile(caFile, why)) debugLog("caFile not added to the trust: " + why);
    }
    SoupSession* session = sharedSession();
    GTlsDatabase* trust = TlsTrust::database();
    if (soup_session_get_tls_database(session) != trust) soup_session_set_tls_database(session, trust);
    co_return session;
}

Task<Response> Request::send() const {
    const std::string path = path_;  // `this` is not touched after the first suspension
    debugLog("api call: " + path);
    // Everything the exchange needs is taken now: the request may be gone later.
    const ServiceConfig& config = ServiceConfig::current();
    if (!config.valid) co_return Response();
    const bool longPoll = held_;
    const UploadProgress uploadProgress = uploadProgress_;
    GCancellable* const abort = abort_ ? abort_ : HttpAbortScope::current();
    std::unique_ptr<GCancellable, decltype(&g_object_unref)> abortRef(
        abort ? G_CANCELLABLE(g_object_ref(abort)) : nullptr, &g_object_unref);

    Params params = getSignedParams();
    bool withQuery = method_ == RequestMethod::get || method_ == RequestMethod::delete_;
    std::string url = "https://" + config.host + "/v3" + path;
    if (withQuery) {
        // Appended in two steps: `"?" + query` trips GCC 12's false -Wrestrict at -O3.
        url += '?';
        url += buildQuery(params);
    }

    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        std::string why = error->message;
        g_error_free(error);
        throw HttpError("invalid request address: " + why);
    }
    SoupMessage* msg = soup_message_new_from_uri(methodName(method_), uri);
    g_uri_unref(uri);

    SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
    const std::string& token = getCSRFToken();
    soup_message_headers_append(headers, "X-XSRF-TOKEN", token.c_str());
    if (sessionId_) soup_message_headers_append(headers, "X-KV-SESSION", sessionId_->c_str());
    soup_message_headers_append(headers, "X-KV-API-KEY", config.apiKey.c_str());
    soup_message_headers_append(headers, "X-KV-TIMESTAMP", std::to_string(Clock::nowMicros() / 1000000).c_str());
    soup_message_headers_append(headers, "Cookie", ("XSRF-TOKEN=" + token).c_str());

    if (!withQuery) {
        std::string body = buildBody(params);
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        soup_message_set_request_body_from_bytes(msg, "application/x-www-form-urlencoded; charset=utf-8", bytes);
        g_bytes_unref(bytes);
        soup_message_headers_replace(headers, "Content-Length", std::to_string(body.size()).c_str());
    }

    // Nothing goes out before the trust is complete; the message is ours until then.
    std::unique_ptr<SoupMessage, decltype(&g_object_unref)> held(msg, &g_object_unref);
    Task<SoupSession*> preparing = readySession();
    SoupSession* session = co_await preparing;
    held.release();

    HttpTimeouts limits = sharedTimeouts();
    if (longPoll) limits.answerMs = sharedHeldAnswerMs();
    // The body's progress, from libsoup's account of what it wrote.
    struct UploadWatch {
        UploadProgress progress;
        std::uint64_t sent = 0;
        std::uint64_t total = 0;
        SoupMessage* message = nullptr;
        gulong handler = 0;
        ~UploadWatch() {
            if (handler) g_signal_handler_disconnect(message, handler);
            if (message) g_object_unref(message);
        }
        static void onWrote(SoupMessage*, guint chunk, gpointer data) {
            auto* w = static_cast<UploadWatch*>(data);
            w->sent += chunk;
            w->progress(w->sent, w->total);
        }
    } watch;
    if (uploadProgress && !withQuery) {
        watch.progress = uploadProgress;
        watch.total = std::uint64_t(soup_message_headers_get_content_length(headers));
        watch.message = SOUP_MESSAGE(g_object_ref(msg));
        watch.handler = g_signal_connect(msg, "wrote-body-data", G_CALLBACK(&UploadWatch::onWrote), &watch);
    }
    Task<HttpResult> exchange = [&] {
        HttpAbortScope scope(abort);
        return httpExchange(session, msg, limits);
    }();
    HttpResult result = co_await exchange;
    if (!result.answered) {
        debugLog("api call failed: " + path + ": " + result.error);
        co_return Response(Response::noAnswer);
    }
    co_return Response::fromJson(result.body);
}

}  // namespace korvel
