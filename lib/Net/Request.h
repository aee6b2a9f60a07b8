#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Http.h"
#include "Core/Task.h"
#include "Net/Response.h"

namespace korvel {

enum class RequestMethod { get, post, put, delete_ };

// One call to the service. Build it, set its parameters, send it once.
class Request {
public:
    using Param = std::pair<std::string, std::optional<std::string>>;
    using Params = std::vector<Param>;

    explicit Request(std::string path, RequestMethod requestMethod = RequestMethod::get,
                     std::optional<std::string> sessionId = std::nullopt);

    const std::string& path() const { return path_; }
    RequestMethod requestMethod() const { return method_; }
    const std::optional<std::string>& sessionId() const { return sessionId_; }
    const Params& params() const { return params_; }

    // Sets a parameter; an existing name keeps its place and takes the value.
    void setParam(const std::string& name, std::optional<std::string> value);
    // "userIDs[0]", "userIDs[1]", ... in list order.
    void setArrayParam(const std::vector<std::string>& list);
    void setArrayParam(const std::vector<std::int64_t>& list);
    // The parameters with "markupMode" = "none" set.
    Params getSignedParams() const;

    // A long-poll call: the service holds its answer back until something
    // changes, up to listenHoldMs, so its whole answer may take that long
    // plus a margin (heldAnswerMs) instead of a call's.
    void setHeld(bool held) { held_ = held; }

    // Told how much of the body went out (bytes sent, bytes in all) as it goes.
    using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;
    void setUploadProgress(UploadProgress progress) { uploadProgress_ = std::move(progress); }
    // Cancelling it ends the exchange as not answered (a user's cancel).
    void setAbort(GCancellable* abort) { abort_ = abort; }

    // Performs the exchange. Network failures (socket errors, timeouts, an
    // answer not complete in time) give status 9998; an unusable configuration
    // gives 9999. TLS and protocol failures and unusable answers are thrown
    // (HttpError, ResponseError).
    Task<Response> send() const;

    // The shared client once the trust is complete, for exchanges outside the
    // API (file downloads): the same connections and certificates.
    static Task<SoupSession*> readySession();

    // The process-wide CSRF token (cookie "XSRF-TOKEN" and header "X-XSRF-TOKEN").
    static const std::string& getCSRFToken();
    // Connection timeout of the shared client: 5 seconds.
    static void setConnectionTimeout();
    static constexpr unsigned listenHoldMs = 25000;
    static constexpr unsigned heldAnswerMs = listenHoldMs + 15000;
    // The time limits in milliseconds, for tests that cannot wait 40 seconds;
    // those not given are set back to their defaults.
    static void setTimeoutsForTesting(unsigned connectMs, unsigned headMs, unsigned answerMs = HttpTimeouts{}.answerMs,
                                      unsigned heldMs = heldAnswerMs);
    // A call's time limits.
    static HttpTimeouts timeouts();
    // A file download's: its whole answer may take ten times a call's, a file
    // being up to tens of megabytes.
    static HttpTimeouts downloadTimeouts();

    // Encodings, exposed for their tests.
    static std::string encodeQueryComponent(const std::string& text);
    static std::string buildQuery(const Params& params);
    static std::string buildBody(const Params& params);

private:
    std::string path_;
    RequestMethod method_;
    std::optional<std::string> sessionId_;
    Params params_;
    bool held_ = false;
    UploadProgress uploadProgress_;
    GCancellable* abort_ = nullptr;
};

}  // namespace korvel
