#pragma once

#include <gio/gio.h>

#include <string>

#include "Core/Task.h"

namespace korvel {

// The process-wide TLS trust: the system's anchors plus the PEM files added here.
// Certificates are always verified; added files only extend what is trusted.
// Reading the system's anchors loads the TLS backend and parses the whole
// store, which a start from cached data does not need before its first frame:
// it can be read on a worker thread, and everything that connects awaits ready().
class TlsTrust {
public:
    // Adds the certificates of a PEM file. Returns false and sets `error` when
    // the file cannot be read or holds no certificate.
    static bool addPemFile(const std::string& path, std::string& error);
    // Adds a PEM file together with the system's anchors, when they are read;
    // a file that cannot be added is logged then.
    static void addPemFileLater(const std::string& path);
    // Starts reading the system's anchors and the files given to
    // addPemFileLater on a worker thread (once).
    static void loadInBackground();
    // Completes once the trust is complete, starting the load if nobody has.
    static Task<void> ready();
    // The database to verify with (owned by this class; never null). Reads the
    // trust at once when it is not complete yet.
    static GTlsDatabase* database();
    // Forgets the added files (tests).
    static void resetForTesting();
};

}  // namespace korvel
