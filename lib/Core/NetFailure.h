#pragma once

#include <gio/gio.h>

namespace korvel {

// Why the service could not be reached, in the terms a user can act on.
enum class NetFailure {
    none,
    offline,      // no route or no network at all
    unknownHost,  // the name did not resolve
    refused,      // nothing listens at the address
    timedOut,     // no connection or no answer in time
    untrustedCertificate,
    expiredCertificate,
    wrongHostCertificate,
    tls,  // any other failure of the secure connection
    other,
};

// Classifies a failed exchange. `certificateErrors` are the peer certificate's
// flags, when the TLS layer rejected it.
NetFailure classifyNetFailure(const GError* error, GTlsCertificateFlags certificateErrors, bool timedOut);

// The cause of the latest exchange that ended without an answer (9998). All
// exchanges run on the one main loop, so right after an unanswered call this
// is its cause.
NetFailure lastNetFailure();
void setLastNetFailure(NetFailure failure);

// While one lives, every HTTP exchange that starts is tied to `abort`:
// cancelling it ends them at once, unanswered. An exchange takes the scope's
// cancellable when it starts, which for our eager tasks is within the call
// that creates it, so a scope around that call is enough.
class HttpAbortScope {
public:
    explicit HttpAbortScope(GCancellable* abort);
    ~HttpAbortScope();
    HttpAbortScope(const HttpAbortScope&) = delete;
    HttpAbortScope& operator=(const HttpAbortScope&) = delete;

    // The innermost scope's cancellable, or null.
    static GCancellable* current();

private:
    GCancellable* previous_;
};

}  // namespace korvel
