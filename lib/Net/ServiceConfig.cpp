/*
 * Finds the service's host, API key and extra certificate file, and keeps the result for the
 * process. current() reads service.ini on first use through reload(), which parses the file or
 * falls back to the build's defaults when there is none. Both ways end in validate(), and an
 * unusable result is kept with its reason instead of being thrown.
 */
#include "Net/ServiceConfig.h"

#include <glib.h>

#include "Core/Log.h"

#ifndef KORVEL_DEFAULT_HOST
#define KORVEL_DEFAULT_HOST ""
#endif
#ifndef KORVEL_DEFAULT_API_KEY
#define KORVEL_DEFAULT_API_KEY ""
#endif

namespace korvel {

namespace {

bool validApiKey(const std::string& key) {
    if (key.size() != 32) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool validHost(const std::string& host) {
    if (host.empty()) return false;
    // Refuses characters that would end the host or start another part of the address built around
    // it: "h/x" and "u@h" fail, "h:8443" passes.
    for (unsigned char c : host)
        if (c <= ' ' || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' || c >= 0x7f) return false;
    return true;
}

// The only place that sets `valid`, so a config that never gets here stays unusable. With both
// fields bad, only the host is reported.
void validate(ServiceConfig& c, const std::string& origin) {
    if (!validHost(c.host))
        c.problem = origin + ": host is missing or malformed";
    else if (!validApiKey(c.apiKey))
        c.problem = origin + ": apiKey must be 32 lowercase hexadecimal digits";
    c.valid = c.problem.empty();
}

std::optional<ServiceConfig>& cached() {
    // Empty until the first read. A later reload assigns into the same object, so references from
    // current() then show the new values.
    static std::optional<ServiceConfig> value;
    return value;
}

}  // namespace

std::string ServiceConfig::filePath() {
    char* p = g_build_filename(g_get_user_config_dir(), "korvel", "service.ini", nullptr);
    std::string path(p);
    g_free(p);
    return path;
}

ServiceConfig ServiceConfig::defaults() {
    ServiceConfig c;
    c.host = KORVEL_DEFAULT_HOST;
    c.apiKey = KORVEL_DEFAULT_API_KEY;
    validate(c, "build defaults (no service.ini)");
    return c;
}

ServiceConfig ServiceConfig::parse(const std::string& iniText, const std::string& baseDir) {
    ServiceConfig c;
    GKeyFile* kf = g_key_file_new();
    GError* error = nullptr;
    if (!g_key_file_load_from_data(kf, iniText.data(), iniText.size(), G_KEY_FILE_NONE, &error)) {
        c.problem = std::string("service.ini is malformed: ") + error->message;
        g_error_free(error);
        g_key_file_free(kf);
        return c;
    }
    auto read = [&](const char* key) -> std::string {
        // A missing key or group gives null and is read as empty text: validate() reports that for
        // host and apiKey, while for caFile it means no extra file.
        gchar* v = g_key_file_get_string(kf, "service", key, nullptr);
        std::string s = v ? v : "";
        g_free(v);
        return s;
    };
    c.host = read("host");
    c.apiKey = read("apiKey");
    c.caFile = read("caFile");
    g_key_file_free(kf);
    // Relative to the ini file's own directory, not the working directory: "ca.pem" with base
    // "/a/b" becomes "/a/b/ca.pem".
    if (!c.caFile.empty() && !g_path_is_absolute(c.caFile.c_str())) {
        char* p = g_build_filename(baseDir.c_str(), c.caFile.c_str(), nullptr);
        c.caFile = p;
        g_free(p);
    }
    validate(c, "service.ini");
    return c;
}

const ServiceConfig& ServiceConfig::reload() {
    std::string path = filePath();
    gchar* text = nullptr;
    gsize len = 0;
    GError* error = nullptr;
    if (g_file_get_contents(path.c_str(), &text, &len, &error)) {
        char* dir = g_path_get_dirname(path.c_str());
        cached() = parse(std::string(text, len), dir);
        g_free(dir);
        g_free(text);
    } else {
        // Only an absent file selects the defaults. One that exists but cannot be read gives an
        // invalid config, so the defaults never hide it.
        bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        std::string why = error->message;
        g_error_free(error);
        if (missing) {
            cached() = defaults();
        } else {
            cached() = ServiceConfig{};
            cached()->problem = "service.ini cannot be read: " + why;
        }
    }
    if (!cached()->valid) debugLog("service configuration unusable, requests will fail: " + cached()->problem);
    return *cached();
}

const ServiceConfig& ServiceConfig::current() {
    // An invalid result counts as read too, so the file is not tried again until reload() is
    // called.
    if (!cached()) reload();
    return *cached();
}

}  // namespace korvel
