#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvel {

// The preferences store: one JSON object of text values in
// g_get_user_config_dir()/korvel/preferences.json, key order kept, readable only
// by its owner.
class PreferencesFile {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    static std::string path();

    // The stored entries in file order; empty when there is no file yet. A file that
    // cannot be read or holds anything but an object of texts is moved aside to
    // "preferences.json.bad-<unix seconds>" and reads as empty, so one damaged file
    // neither stops the start nor gets overwritten unseen.
    static Entries read();

    // Replaces the file atomically (temp file and rename). False, logged, on failure.
    static bool write(const Entries& entries);
};

}  // namespace korvel
