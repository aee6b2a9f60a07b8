/*
 * Makes the TLS files with one openssl shell script and keeps their paths for the rest of the
 * process. The first get() runs the script under tempRoot(), so prepareProcess has to come before
 * it; later calls return the same object.
 */
#include "support/TestCertificates.h"

#include <glib.h>

#include <stdexcept>

#include "support/TestEnvironment.h"

namespace korvel::test {

const TestCertificates& TestCertificates::get() {
    // If the script fails, the exception leaves the static uninitialised and the next call tries
    // again.
    static const TestCertificates certs = [] {
        TestCertificates c;
        std::string dir = tempRoot() + "/tls";
        g_mkdir_with_parents(dir.c_str(), 0700);
        const std::string script =
            "set -e; cd '" + dir +
            "'\n"
            "ec='-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes'\n"
            "openssl req -x509 $ec -keyout ca.key -out ca.pem -days 3 -subj '/CN=korvel test CA' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null\n"
            "printf 'subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n"
            "extendedKeyUsage=serverAuth\\n' > ext.cnf\n"
            "openssl req $ec -keyout server.key -out server.csr -subj '/CN=127.0.0.1' 2>/dev/null\n"
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 3 "
            "-extfile ext.cnf 2>/dev/null\n"
            "openssl req -x509 $ec -keyout stranger.key -out stranger.pem -days 3 -subj '/CN=127.0.0.1' "
            "-addext subjectAltName=IP:127.0.0.1 2>/dev/null\n";
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        gint status = 0;
        GError* error = nullptr;
        // Starting the shell and its exit status are checked separately; openssl's own messages
        // are discarded.
        if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                          nullptr, &status, &error) ||
            !g_spawn_check_wait_status(status, nullptr))
            throw std::runtime_error("cannot make test certificates");
        c.caFile = dir + "/ca.pem";
        c.serverCertFile = dir + "/server.pem";
        c.serverKeyFile = dir + "/server.key";
        c.strangerCertFile = dir + "/stranger.pem";
        c.strangerKeyFile = dir + "/stranger.key";
        return c;
    }();
    return certs;
}

}  // namespace korvel::test
