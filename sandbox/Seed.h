#pragma once

// The fixture: a small company with people, chats, posts, tasks and events,
// read from JSON files in the seed directory, with times relative to now.

#include <string>

#include "Options.h"
#include "Service.h"

namespace korvel::sandbox {

struct DemoAccount {
    std::string username;
    std::string password;
};

// The seed directory in use: the given one, else the one beside the program
// (share/korvel/sandbox/seed), else the source tree's.
std::string resolveSeedDir(const std::string& given);

// The demo account named in company.json (empty when unreadable).
DemoAccount readDemoAccount(const std::string& seedDir);

// Replaces the store's content with the fixture (and, when asked, the
// generated bulk data). Returns false and sets `error` when the fixture is
// unusable.
bool loadSeed(Service& service, const std::string& seedDir, std::int64_t now, std::string& error);

// Adds generated chats, messages, notifications and events for the demo user.
void generateScale(Service& service, const ScaleOptions& scale, const std::string& seedDir, std::int64_t now);
// `count` older German messages spread over the demo user's chats (History.cpp).
void generateHistory(Service& service, int count, const std::string& seedDir, std::int64_t now);

}  // namespace korvel::sandbox
