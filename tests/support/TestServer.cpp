#include "support/TestServer.h"

#include <glib/gstdio.h>
#include <strings.h>

#include <stdexcept>

#include "Net/ServiceConfig.h"
#include "support/TestCertificates.h"

namespace korvel::test {

// Names compare without regard to case and the first match wins. A missing header gives the same
// empty string as an empty one.
std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

TestServer::TestServer(bool trusted) {
    const auto& certs = TestCertificates::get();
    GError* error = nullptr;
    GTlsCertificate* cert =
        g_tls_certificate_new_from_files(trusted ? certs.serverCertFile.c_str() : certs.strangerCertFile.c_str(),
                                         trusted ? certs.serverKeyFile.c_str() : certs.strangerKeyFile.c_str(), &error);
    if (!cert) throw std::runtime_error(error->message);
    server_ = soup_server_new("tls-certificate", cert, nullptr);
    g_object_unref(cert);
    soup_server_add_handler(server_, nullptr, &TestServer::handle, this, nullptr);
    // 127.0.0.1 by address, and the port read from the socket: libsoup's
    // listener leaks the address it looks up for soup_server_listen_local and
    // soup_server_get_uris.
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    const bool listening = soup_server_listen(server_, any, SOUP_SERVER_LISTEN_HTTPS, &error);
    g_object_unref(any);
    if (!listening) throw std::runtime_error(error->message);
    GSList* sockets = soup_server_get_listeners(server_);
    GSocketAddress* bound = g_socket_get_local_address(G_SOCKET(sockets->data), nullptr);
    g_slist_free(sockets);
    if (!bound) throw std::runtime_error("the test server has no local address");
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
}

TestServer::~TestServer() {
    for (guint t : timers_) g_source_remove(t);
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

std::string TestServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// Writes below the user config directory, so prepareProcess must have redirected it first. The
// file names the test CA even for an untrusted server, leaving the refusal to the client.
void TestServer::configureClient(const std::string& apiKey) const {
    std::string dir = std::string(g_get_user_config_dir()) + "/korvel";
    g_mkdir_with_parents(dir.c_str(), 0700);
    std::string ini =
        "[service]\nhost=" + host() + "\napiKey=" + apiKey + "\ncaFile=" + TestCertificates::get().caFile + "\n";
    g_file_set_contents((dir + "/service.ini").c_str(), ini.c_str(), -1, nullptr);
    // Comes after the write so that the reload finds the new port.
    korvel::ServiceConfig::reload();
}

void TestServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<TestServer*>(data);
    ReceivedRequest r;
    r.method = soup_server_message_get_method(msg);
    r.receivedAtUs = g_get_monotonic_time();
    r.path = path;
    GUri* uri = soup_server_message_get_uri(msg);
    if (const char* q = g_uri_get_query(uri)) r.query = q;
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize len = 0;
    const char* d = static_cast<const char*>(g_bytes_get_data(bytes, &len));
    r.body.assign(d ? d : "", len);
    g_bytes_unref(bytes);
    SoupMessageHeadersIter it;
    const char *name, *value;
    soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
    while (soup_message_headers_iter_next(&it, &name, &value)) r.headers.emplace_back(name, value);
    self->requests_.push_back(r);

    Reply reply = self->handler_ ? self->handler_(r) : Reply{200, R"({"status":{"code":0},"requestTimestamp":1})"};
    soup_server_message_set_status(msg, reply.httpStatus, nullptr);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
    if (reply.headDelayMs > 0) {
        soup_server_message_pause(msg);
        // The client may give up first (a head limit): a message whose
        // connection is gone must not be resumed.
        struct Held {
            SoupServerMessage* msg;
            gulong watch;
            bool gone = false;
        };
        auto* held = new Held{SOUP_SERVER_MESSAGE(g_object_ref(msg)), 0};
        held->watch = g_signal_connect(
            msg, "disconnected",
            G_CALLBACK(+[](SoupServerMessage*, gpointer h) { static_cast<Held*>(h)->gone = true; }), held);
        g_timeout_add(
            reply.headDelayMs,
            [](gpointer h) -> gboolean {
                auto* due = static_cast<Held*>(h);
                g_signal_handler_disconnect(due->msg, due->watch);
                if (!due->gone) soup_server_message_unpause(due->msg);
                g_object_unref(due->msg);
                delete due;
                return G_SOURCE_REMOVE;
            },
            held);
    }
}

}  // namespace korvel::test
