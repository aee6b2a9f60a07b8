#pragma once

// An in-process korvel-sandbox on the test's main loop, with the client
// pointed at it through service.ini, and helpers that call it with the
// client's own Request over TLS.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Net/Request.h"
#include "Net/Response.h"
#include "Sandbox.h"

namespace korvel::test {

class SandboxTest : public ::testing::Test {
protected:
    using Params = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override;
    void TearDown() override;
    // Starts the sandbox with these options (SetUp uses the defaults).
    void restart(sandbox::SandboxOptions options);
    static sandbox::SandboxOptions defaultOptions();
    // Stops the sandbox: its port is closed, as of a service out of reach.
    void stop() { sandbox_.reset(); }

    sandbox::Sandbox& sb() { return *sandbox_; }
    sandbox::Control& control() { return sandbox_->control(); }
    sandbox::Id userId(const std::string& login) { return control().userId(login); }

    // One call with the client's Request; waits for it.
    Response call(RequestMethod method, const std::string& path, const Params& params = {},
                  std::optional<std::string> sid = std::nullopt);
    // Logs in and returns the session id (fails the test otherwise).
    std::string login(const std::string& user = "demo", const std::string& password = "korvel-demo");
    // A chat of both users, by its member list.
    sandbox::Id sharedGroup(const std::string& a, const std::string& b);

    // A raw HTTPS exchange with full control over headers and body.
    struct Raw {
        unsigned status = 0;
        std::string body;
    };
    Raw raw(const std::string& method, const std::string& pathAndQuery,
            const std::vector<std::pair<std::string, std::string>>& headers, const std::string& contentType = {},
            const std::string& body = {});
    // The headers the client would send, as a starting point for raw().
    std::vector<std::pair<std::string, std::string>> clientHeaders(const std::string& sid = {});
    std::string baseUrl() { return "https://" + sandbox_->host(); }

private:
    std::unique_ptr<sandbox::Sandbox> sandbox_;
};

}  // namespace korvel::test
