/*
 * Feeds classifyNetFailure hand-made GLib errors and checks which NetFailure comes back, so no
 * network is needed. A table drives the one test: each row gives an error domain and code, the
 * certificate flags and whether a time limit ran out, and the loop turns the row into a GError and
 * compares the result.
 */
#include <gtest/gtest.h>

#include "Core/NetFailure.h"

namespace korvel {
namespace {

// What each failure of GIO and the TLS layer means to the user.
TEST(NetFailureTest, ClassifiesTransportFailures) {
    struct Case {
        const char* name;
        GQuark domain;
        int code;
        // Passed beside the error because G_TLS_ERROR_BAD_CERTIFICATE alone does not tell which
        // check failed. Several flags can be set at once: the "expired" row has both EXPIRED and
        // UNKNOWN_CA and must still give expiredCertificate.
        GTlsCertificateFlags certificate;
        // Set only in the row with G_IO_ERROR_CANCELLED, where it makes the cancellation count as
        // timedOut.
        bool timedOut;
        NetFailure expected;
    } cases[] = {
        {"name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, {}, false, NetFailure::unknownHost},
        {"name lookup failed",
         G_RESOLVER_ERROR,
         G_RESOLVER_ERROR_TEMPORARY_FAILURE,
         {},
         false,
         NetFailure::unknownHost},
        {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, {}, false, NetFailure::refused},
        {"socket timeout", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, {}, false, NetFailure::timedOut},
        {"our own time limit", G_IO_ERROR, G_IO_ERROR_CANCELLED, {}, true, NetFailure::timedOut},
        {"no route", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, {}, false, NetFailure::offline},
        {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, {}, false, NetFailure::offline},
        {"unknown CA", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_UNKNOWN_CA, false,
         NetFailure::untrustedCertificate},
        {"expired", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE,
         GTlsCertificateFlags(G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_UNKNOWN_CA), false,
         NetFailure::expiredCertificate},
        {"not yet valid", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_NOT_ACTIVATED, false,
         NetFailure::expiredCertificate},
        {"other name", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_BAD_IDENTITY, false,
         NetFailure::wrongHostCertificate},
        {"bad certificate, no flags",
         G_TLS_ERROR,
         G_TLS_ERROR_BAD_CERTIFICATE,
         {},
         false,
         NetFailure::untrustedCertificate},
        {"handshake", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, {}, false, NetFailure::tls},
        {"connection reset", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, {}, false, NetFailure::other},
    };
    for (const auto& c : cases) {
        GError* error = g_error_new_literal(c.domain, c.code, "x");
        // The row's name is printed on a mismatch, as the loop itself would not show which case
        // failed.
        EXPECT_EQ(classifyNetFailure(error, c.certificate, c.timedOut), c.expected) << c.name;
        g_error_free(error);
    }
}

}  // namespace
}  // namespace korvel
