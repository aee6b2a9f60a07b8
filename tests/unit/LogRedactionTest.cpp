// Credentials never reach the debug log, whatever line carries them.
#include <gtest/gtest.h>

#include <string>

#include "Core/LogRedaction.h"

namespace korvel {
namespace {

// The name stays and its value becomes "***", whatever the name's case. Where a value ends depends
// on the form: "&" ends it in a query, the closing quotation mark in JSON, while a Cookie header
// is hidden up to the line break because it can hold several values.
TEST(LogRedaction, HidesCredentialValuesInEveryForm) {
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"link not opened: https://h/redirect?target=file&id=abc&sid=S1d-xyz&device=xmobile",
         "link not opened: https://h/redirect?target=file&id=abc&sid=***&device=xmobile"},
        {"url not opened: https://h/r?SID=abc: Operation not supported",
         "url not opened: https://h/r?SID=***: Operation not supported"},
        {"body username=demo&password=hunter22&markupMode=none&", "body username=demo&password=***&markupMode=none&"},
        {"headers X-KV-SESSION: abc123, X-XSRF-TOKEN: 0.123 X-KV-API-KEY: 0123abcd",
         "headers X-KV-SESSION: ***, X-XSRF-TOKEN: *** X-KV-API-KEY: ***"},
        {"Cookie: XSRF-TOKEN=0.42; other=1\nnext", "Cookie: ***\nnext"},
        {R"(data: {"login":{"sid":"abc","user":{"id":5}}})", R"(data: {"login":{"sid":"***","user":{"id":5}}})"},
        {"csrf_token='q w'", "csrf_token='***'"},
        // Names only inside other words, or without a value, stay as they are.
        {"considered: sidebar=1 passwords=2 insider=3", "considered: sidebar=1 passwords=2 insider=3"},
        {"password not stored: no secret service", "password not stored: no secret service"},
        {"sid= empty", "sid= empty"},
        {"api call: /users/5/conversations", "api call: /users/5/conversations"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.line), c.expected) << c.line;
}

TEST(LogRedaction, HidesRegisteredSecretsWherever) {
    // No name such as "password" stands beside this value in the line below, so it is found by
    // registration alone, at both places and also inside parentheses.
    addLogSecret("Tr0ub4dor&3");
    addLogSecret("ab");  // too short to hide without hiding ordinary words
    EXPECT_EQ(redactSecrets("login failed for Tr0ub4dor&3 (Tr0ub4dor&3)"), "login failed for *** (***)");
    // "tab" contains the registered "ab"; it stays readable because secrets that short are not
    // replaced.
    EXPECT_EQ(redactSecrets("tab"), "tab");
}

}  // namespace
}  // namespace korvel
