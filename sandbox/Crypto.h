#pragma once

#include <string>
#include <string_view>

namespace korvel::sandbox {

// Random bytes from GnuTLS's key-grade generator, as lowercase hex.
std::string randomHex(std::size_t bytes);

// Compares without leaking where the texts differ (length still shows).
bool constantTimeEquals(std::string_view a, std::string_view b);

// "pbkdf2-sha256$ITERATIONS$SALT$HASH" with hex salt and hash.
std::string hashPassword(std::string_view password, unsigned iterations = 100000);

// Checks a password against a stored hash. A malformed hash never matches.
// The work done does not depend on whether the hash is well formed.
bool verifyPassword(std::string_view password, std::string_view stored);

}  // namespace korvel::sandbox
