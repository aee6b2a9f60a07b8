/*
 * Reduces a failed exchange to one NetFailure and holds two process-wide values, the latest
 * failure and the cancellable of the innermost HttpAbortScope. Classification asks the timeout
 * flag first, then the certificate flags, then the error's domain and code. Scopes nest because
 * each remembers the value it replaced.
 */
#include "Core/NetFailure.h"

namespace korvel {

NetFailure classifyNetFailure(const GError* error, GTlsCertificateFlags certificateErrors, bool timedOut) {
    if (timedOut) return NetFailure::timedOut;
    // Several flags can be set together; a certificate both expired and for another host is
    // reported as expired.
    if (certificateErrors & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED))
        return NetFailure::expiredCertificate;
    if (certificateErrors & G_TLS_CERTIFICATE_BAD_IDENTITY) return NetFailure::wrongHostCertificate;
    if (certificateErrors) return NetFailure::untrustedCertificate;
    if (!error) return NetFailure::other;
    if (error->domain == G_RESOLVER_ERROR) return NetFailure::unknownHost;
    if (error->domain == G_TLS_ERROR)
        return error->code == G_TLS_ERROR_BAD_CERTIFICATE ? NetFailure::untrustedCertificate : NetFailure::tls;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED: return NetFailure::refused;
            case G_IO_ERROR_TIMED_OUT: return NetFailure::timedOut;
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_UNREACHABLE: return NetFailure::offline;
            default: return NetFailure::other;
        }
    }
    return NetFailure::other;
}

}  // namespace korvel

namespace korvel {

namespace {
NetFailure lastFailure = NetFailure::none;
GCancellable* currentAbort = nullptr;
}  // namespace

NetFailure lastNetFailure() {
    return lastFailure;
}

void setLastNetFailure(NetFailure failure) {
    lastFailure = failure;
}

// No reference is taken, so the cancellable must outlive the scope.
HttpAbortScope::HttpAbortScope(GCancellable* abort) : previous_(currentAbort) {
    currentAbort = abort;
}

// Scopes must end in reverse order of creation, as locals do, or a stale pointer would be
// restored.
HttpAbortScope::~HttpAbortScope() {
    currentAbort = previous_;
}

GCancellable* HttpAbortScope::current() {
    return currentAbort;
}

}  // namespace korvel
