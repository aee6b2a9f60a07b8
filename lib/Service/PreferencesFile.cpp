/*
 * Loads and saves the preferences as a flat JSON object of strings. Reading parses the whole file
 * and accepts it entirely or not at all; a file that fails is renamed, so the next write can't
 * destroy it. Writing builds the full text in memory, makes sure the directory exists and then
 * replaces the file.
 */
#include "Service/PreferencesFile.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>

#include "Core/Clock.h"
#include "Core/Log.h"

namespace korvel {

namespace {

std::string directory() {
    return std::string(g_get_user_config_dir()) + "/korvel";
}

// Why the file cannot be used, or none. Never the content: it may hold a password.
std::optional<std::string> parse(const std::string& text, PreferencesFile::Entries& out) {
    // With exceptions turned off, a syntax error comes back as a discarded value, tested on the
    // next line.
    auto json = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return "not valid JSON";
    if (!json.is_object()) return "not a JSON object";
    for (auto& [key, value] : json.items()) {
        // Entries before the bad one are already in `out` by now, so the caller must drop them
        // when a reason is returned, as read does.
        if (!value.is_string()) return "the value of \"" + key + "\" is not a text";
        out.emplace_back(key, value.get<std::string>());
    }
    return std::nullopt;
}

// Moves the unusable file out of the way under a name no earlier copy has.
void setAside(const std::string& file, const std::string& reason) {
    std::string base = file + ".bad-" + std::to_string(Clock::nowSeconds());
    std::string target = base;
    // If "preferences.json.bad-1700000000" exists, "-1" is appended, then "-2", until a name is
    // free.
    for (int n = 1; g_file_test(target.c_str(), G_FILE_TEST_EXISTS); ++n) target = base + "-" + std::to_string(n);
    if (g_rename(file.c_str(), target.c_str()) != 0) {
        // Saved at once, because building the log text may change errno.
        int err = errno;
        debugLog("preferences file unusable (" + reason + ") and cannot be moved aside: " + g_strerror(err));
        return;
    }
    debugLog("preferences file unusable (" + reason + "), kept as " + target + "; starting from the defaults");
}

}  // namespace

std::string PreferencesFile::path() {
    return directory() + "/preferences.json";
}

PreferencesFile::Entries PreferencesFile::read() {
    const std::string file = path();
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
        // A missing file is the normal state before the first write, so nothing is moved or
        // logged.
        bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        std::string message = error->message;
        g_error_free(error);
        if (!missing) setAside(file, "cannot be read: " + message);
        return {};
    }
    std::string text(contents, length);
    g_free(contents);
    Entries entries;
    if (auto reason = parse(text, entries)) {
        setAside(file, *reason);
        return {};
    }
    return entries;
}

bool PreferencesFile::write(const Entries& entries) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // A key that occurs twice keeps its first position and takes the last value.
    for (const auto& [key, value] : entries) json[key] = value;
    // Invalid UTF-8 is swapped for the replacement character; the default handler would throw.
    std::string text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    const std::string dir = directory();
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        int err = errno;
        debugLog("cannot create " + dir + ": " + g_strerror(err));
        return false;
    }
    GError* error = nullptr;
    if (!g_file_set_contents_full(path().c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
        debugLog(std::string("cannot write the preferences: ") + error->message);
        g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace korvel
