#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::test {

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, as sent
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // in wire order
    std::int64_t receivedAtUs = 0;                             // monotonic time of arrival
    std::string header(const std::string& name) const;         // first match, case-insensitive
};

// What the server does with one request.
struct Reply {
    unsigned httpStatus = 200;
    std::string body;
    unsigned headDelayMs = 0;  // hold the answer head this long
};

// An in-process HTTPS server on 127.0.0.1, port 0, with the test CA's
// certificate (or an untrusted one). Runs on the default main context.
class TestServer {
public:
    explicit TestServer(bool trusted = true);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string host() const;  // "127.0.0.1:PORT"
    unsigned port() const { return port_; }
    void onRequest(std::function<Reply(const ReceivedRequest&)> handler) { handler_ = std::move(handler); }
    const std::vector<ReceivedRequest>& requests() const { return requests_; }

    // Writes service.ini into $XDG_CONFIG_HOME/korvel pointing at this server,
    // trusting the test CA, and makes the client read it again.
    void configureClient(const std::string& apiKey = "0123456789abcdef0123456789abcdef") const;

private:
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
    SoupServer* server_ = nullptr;
    unsigned port_ = 0;
    std::function<Reply(const ReceivedRequest&)> handler_;
    std::vector<ReceivedRequest> requests_;
    std::vector<guint> timers_;
};

}  // namespace korvel::test
