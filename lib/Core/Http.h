#pragma once

// The HTTP exchange awaitable: sends one libsoup message, waits for the answer
// head within a time limit, then reads the whole body; the whole answer has a
// time limit of its own, so a body that stalls ends the exchange too.

#include <libsoup/soup.h>

#include <stdexcept>
#include <string>

#include "Core/Task.h"

namespace korvel {

struct HttpTimeouts {
    unsigned connectMs = 5000;  // from the first network event to an open connection
    unsigned headMs = 40000;    // from sending to the answer head
    unsigned answerMs = 60000;  // from sending to the answer's last byte
};

struct HttpResult {
    // False when the exchange ended in a socket error or a timeout.
    bool answered = false;
    guint httpStatus = 0;
    std::string body;
    std::string error;     // why it was not answered
    bool stopped = false;  // a body sink refused a piece
};

// Where a streamed answer's body goes, piece by piece, instead of memory.
class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    // Told once the answer head is there; false leaves the body unread
    // (a redirect, a refusal).
    virtual bool accept(SoupMessage* message) = 0;
    // Takes one piece; false stops the exchange (a full disk, a cancel).
    virtual Task<bool> write(GBytes* piece) = 0;
};

// A failure that is not the network's: TLS, HTTP protocol and the like.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `message` is taken over (its reference is released when the exchange ends).
// With a sink, an accepted body goes to the sink and `body` stays empty; a body
// that was not accepted is not read.
Task<HttpResult> httpExchange(SoupSession* session, SoupMessage* message, HttpTimeouts timeouts,
                              HttpBodySink* sink = nullptr);

}  // namespace korvel
