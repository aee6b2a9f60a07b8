#pragma once

#include <string>

namespace korvel::sandbox {

struct CertificateFiles {
    std::string caFile;    // PEM of the CA that clients trust
    std::string certFile;  // server certificate (PEM)
    std::string keyFile;   // its private key (PEM, mode 0600)
};

// Makes sure `stateDir` holds a throw-away CA and a server certificate for
// 127.0.0.1, ::1 and localhost signed by it; creates them with GnuTLS when
// missing or close to expiry. Returns false and sets `error` on failure.
bool ensureCertificates(const std::string& stateDir, CertificateFiles& files, std::string& error);

}  // namespace korvel::sandbox
