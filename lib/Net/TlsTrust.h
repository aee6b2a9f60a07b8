#pragma once

#include <gio/gio.h>

#include <string>

namespace korvel {

// The process-wide TLS trust: the system's anchors plus the PEM files added here.
// Certificates are always verified; added files only extend what is trusted.
class TlsTrust {
public:
    // Adds the certificates of a PEM file. Returns false and sets `error` when
    // the file cannot be read or holds no certificate.
    static bool addPemFile(const std::string& path, std::string& error);
    // The database to verify with (owned by this class; never null).
    static GTlsDatabase* database();
    // Forgets the added files (tests).
    static void resetForTesting();
};

}  // namespace korvel
