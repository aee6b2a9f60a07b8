#pragma once

// What the debug log hides (debugLog applies it to every line).

#include <string>
#include <string_view>

namespace korvel {

// The message with every credential replaced by "***": the values of session
// ids, passwords, CSRF tokens, API keys and cookies given as name=value (query
// strings, forms, cookies), "name: value" (headers) or "name":"value" (JSON),
// and every value registered with addLogSecret wherever it appears.
std::string redactSecrets(std::string_view message);

// Registers a secret value (a session id, a password) that must never be
// logged; empty and very short values are ignored. Only the newest few are kept.
void addLogSecret(std::string_view value);

}  // namespace korvel
