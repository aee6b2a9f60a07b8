#pragma once

#include <optional>
#include <string>

#include "Core/Task.h"

namespace korvel {

// The stored password in the desktop's secret store (the Secret Service), one entry
// whose attribute "key" names the setting key "password". Failures are logged here
// and reported as results; the password itself is never logged.
class SecretStore {
public:
    struct Lookup {
        bool reachable = false;               // the store answered
        std::optional<std::string> password;  // none: no entry
    };

    static Task<Lookup> lookupPassword();
    // True once the store holds the password.
    static Task<bool> storePassword(std::string password);
    // True once the store holds no password.
    static Task<bool> clearPassword();

    // Talks to the given bus name instead of the Secret Service (a name nobody owns
    // makes the store unreachable); none restores the default.
    static void setServiceNameForTesting(std::optional<std::string> busName);
};

}  // namespace korvel
