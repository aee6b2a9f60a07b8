#pragma once

// korvel-sandbox as a library: a stand-in for the remote service on the
// current GLib main loop. Tests start one in-process; the program wraps one.

#include <memory>
#include <string>

#include "Certificates.h"
#include "Control.h"
#include "Faults.h"
#include "Options.h"
#include "Service.h"

namespace korvel::sandbox {

class Server;
class Bot;

class Sandbox {
public:
    explicit Sandbox(SandboxOptions options);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Prepares certificates, the API key and the data, and starts serving.
    bool start(std::string& error);
    void stop();

    std::string host() const;  // "127.0.0.1:PORT" or "[::1]:PORT"
    unsigned port() const;
    const std::string& apiKey() const { return service_.apiKey; }
    const std::string& caFile() const { return certs_.caFile; }
    const std::string& controlToken() const { return controlToken_; }
    const std::string& stateDir() const { return stateDir_; }
    const std::string& seedDir() const { return seedDir_; }

    // Writes DIR/service.ini pointing a client at this sandbox.
    bool writeClientConfig(const std::string& dir, std::string& error) const;

    Control& control() { return control_; }
    Service& service() { return service_; }
    Faults& faults() { return faults_; }
    Server& server() { return *server_; }

private:
    bool prepareState(std::string& error);

    Service service_;
    Faults faults_;
    Control control_{*this};
    std::unique_ptr<Server> server_;
    std::unique_ptr<Bot> bot_;
    CertificateFiles certs_;
    std::string stateDir_;
    std::string seedDir_;
    std::string controlToken_;
    bool ownsStateDir_ = false;
};

}  // namespace korvel::sandbox
