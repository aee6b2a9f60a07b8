#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvel::sandbox {

struct ScaleOptions {
    int chats = 0;          // extra chats for the demo user
    int messages = 0;       // messages in each extra chat
    int notifications = 0;  // extra notifications for the demo user
    int events = 0;         // extra events for the demo user
    int history = 0;        // older German messages spread over the demo user's chats
    bool any() const { return chats || messages || notifications || events || history; }
};

struct SandboxOptions {
    std::string address = "127.0.0.1";      // or "::1"
    unsigned port = 0;                      // 0: chosen by the system
    std::string stateDir;                   // certificates, API key; empty: a fresh temp dir
    std::string certFile, keyFile, caFile;  // given certificate instead of generated ones
    std::string clientConfigDir;            // where to write service.ini, if anywhere
    std::string seedDir;                    // the fixture; empty: the built-in location
    std::string apiKey;                     // empty: the one kept in the state dir (made at first start)
    std::string controlToken;               // empty: a random one per start
    unsigned holdSeconds = 25;              // longest wait of the listen call
    unsigned botSeconds = 0;                // 0: no bot
    ScaleOptions scale;
    std::size_t maxBodyBytes = 32u << 20;
    std::int64_t sessionIdleSeconds = 12 * 3600;
    std::string appVersion = "0.9.7";  // what /latestVersion announces
    bool withSeed = true;              // false: start empty (users only)
    bool fileRedirect = false;         // the file address answers with a redirect to the file's media address
};

// Parses the command line. Returns none and fills `message` (usage or error)
// when the program should exit; `exitCode` tells how.
std::optional<SandboxOptions> parseCommandLine(int argc, char** argv, std::string& message, int& exitCode);

// The --help text, with the demo account from the fixture.
std::string usageText(const std::string& seedDir);

}  // namespace korvel::sandbox
