#pragma once

#include <optional>
#include <string>

namespace korvel {

// Where the service lives: read from service.ini in the user's config dir
// ([service] host, apiKey, caFile), else the build's defaults.
struct ServiceConfig {
    std::string host;    // host or host:port
    std::string apiKey;  // 32 lowercase hex digits
    std::string caFile;  // optional PEM file added to the trust
    bool valid = false;
    std::string problem;  // why it is not valid

    // The configuration in force (read once, on first use).
    static const ServiceConfig& current();
    // Reads the file again (tests change it between cases).
    static const ServiceConfig& reload();
    // The path of service.ini.
    static std::string filePath();
    // Parses an ini text; `baseDir` resolves a relative caFile.
    static ServiceConfig parse(const std::string& iniText, const std::string& baseDir);
    static ServiceConfig defaults();
};

}  // namespace korvel
