#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace korvel {

// Which account's local store is open: the one of the user signed in, at the
// configured service host.
class LocalCache {
public:
    // Opens the user's store unless it is the open one, and hands its drafts to
    // the message store. Another account's store is closed first, so nothing of
    // it can show.
    static void openAccount(const std::string& username);
    // Closes the open store, keeping its file, and forgets the drafts it gave.
    static void close();
    // Closes the user's store and deletes its file (signing out).
    static void removeAccount(const std::string& username);
    // The user whose store is open, "" when none.
    static const std::string& openUsername();

    // The open store's file could not be used (damaged, or from a newer
    // version): it was set aside and a fresh one made, which kept what lives
    // nowhere else. How many queued messages and drafts the account has now.
    struct Rebuilt {
        std::size_t messages = 0;
        std::size_t drafts = 0;
    };
    // Once per rebuild, for the screen that tells the user (the bus says
    // NotifierEvent::localStoreRebuilt); none when there was none, or its
    // account closed since.
    static std::optional<Rebuilt> takeRebuilt();
};

}  // namespace korvel
