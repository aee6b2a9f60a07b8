#pragma once

#include <optional>
#include <string>

#include "Core/Task.h"

namespace korvel {

// The stored passwords in the desktop's secret store (the Secret Service), one
// item per account, found by the service host and the user name ("korvel password
// for anna@host"). Failures are logged here and reported as results; the password
// itself is never logged.
class SecretStore {
public:
    struct Account {
        std::string host;
        std::string userName;
        bool operator==(const Account&) const = default;
    };
    struct Lookup {
        bool reachable = false;               // the store answered
        std::optional<std::string> password;  // none: no entry
    };

    static Task<Lookup> lookupPassword(Account account);
    // True once the store holds the password.
    static Task<bool> storePassword(Account account, std::string password);
    // True once the store holds no password for the account.
    static Task<bool> clearPassword(Account account);

    // The one item of older versions, shared by every account on the desktop
    // (attribute key=password): handed to `account` and removed, unless the
    // account has an item of its own already (then it stays as it is). The
    // account's password after that, if any.
    static Task<Lookup> adoptOldItem(Account account);
    // Whether an item of the old form is there (a password without a user name).
    static Task<bool> oldItemExists();
    // For tests: writes an item of the old form.
    static Task<bool> storeOldItemForTesting(std::string password);

    static std::string label(const Account& account);

    // Talks to the given bus name instead of the Secret Service (a name nobody owns
    // makes the store unreachable); none restores the default.
    static void setServiceNameForTesting(std::optional<std::string> busName);
};

}  // namespace korvel
