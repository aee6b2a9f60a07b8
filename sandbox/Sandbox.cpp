/*
 * Brings a sandbox up, takes it down and writes the client settings that point at it. start()
 * settles certificates, API key and control token first, then listens, then loads the seed data,
 * and creates the bot last. stop() ends the running parts, and the destructor calls it before
 * removing a temporary state directory. writeClientConfig() belongs after a successful start(),
 * since the port, the key and the CA path are settled there.
 */
#include "Sandbox.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "Bot.h"
#include "Core/Clock.h"
#include "Crypto.h"
#include "Seed.h"
#include "Server.h"

namespace korvel::sandbox {

namespace {

bool validApiKey(const std::string& key) {
    return key.size() == 32 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

Sandbox::Sandbox(SandboxOptions options) : service_(std::move(options)) {}

Sandbox::~Sandbox() {
    stop();
    if (ownsStateDir_) {
        // g_rmdir removes only an empty directory, so a file newly kept in the state directory has
        // to be named here too.
        for (const char* name : {"ca.pem", "server.pem", "server-key.pem", "api-key"})
            g_remove((stateDir_ + "/" + name).c_str());
        g_rmdir(stateDir_.c_str());
    }
}

bool Sandbox::prepareState(std::string& error) {
    const SandboxOptions& o = service_.options;
    stateDir_ = o.stateDir;
    if (stateDir_.empty()) {
        GError* e = nullptr;
        gchar* dir = g_dir_make_tmp("korvel-sandbox-XXXXXX", &e);
        if (!dir) {
            error = e->message;
            g_error_free(e);
            return false;
        }
        stateDir_ = dir;
        g_free(dir);
        ownsStateDir_ = true;
    } else if (g_mkdir_with_parents(stateDir_.c_str(), 0700) != 0) {
        error = "cannot create the state directory " + stateDir_;
        return false;
    }
    if (!o.certFile.empty() || !o.keyFile.empty()) {
        if (o.certFile.empty() || o.keyFile.empty()) {
            error = "--cert and --key go together";
            return false;
        }
        // Without a CA file the certificate itself takes that role, which suits a self-signed one.
        certs_ = {o.caFile.empty() ? o.certFile : o.caFile, o.certFile, o.keyFile};
    } else if (!ensureCertificates(stateDir_, certs_, error)) {
        return false;
    }
    // The API key stays the same across starts, so a written service.ini stays valid.
    std::string keyFile = stateDir_ + "/api-key";
    // A key from the options wins and is not written to the key file.
    service_.apiKey = o.apiKey;
    if (service_.apiKey.empty()) {
        gchar* text = nullptr;
        if (g_file_get_contents(keyFile.c_str(), &text, nullptr, nullptr)) {
            service_.apiKey = g_strstrip(text);
            g_free(text);
        }
        // A missing key file leaves the key empty, so it ends here like a damaged one and gets a
        // fresh key.
        if (!validApiKey(service_.apiKey)) {
            service_.apiKey = randomHex(16);
            g_file_set_contents_full(keyFile.c_str(), service_.apiKey.c_str(), -1, G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                     nullptr);
        }
    }
    // A key from the options is checked only here.
    if (!validApiKey(service_.apiKey)) {
        error = "the API key must be 32 lowercase hexadecimal digits";
        return false;
    }
    controlToken_ = o.controlToken.empty() ? randomHex(16) : o.controlToken;
    return true;
}

bool Sandbox::start(std::string& error) {
    if (!prepareState(error)) return false;
    seedDir_ = resolveSeedDir(service_.options.seedDir);
    service_.store.setSessionIdleSeconds(service_.options.sessionIdleSeconds);
    server_ = std::make_unique<Server>(service_, faults_);
    // The listener uses server_ without a null check, so it is set once the server exists. stop()
    // keeps the object for the same reason.
    service_.store.setChangeListener([this](Id user, std::int64_t mark) { server_->userChanged(user, mark); });
    server_->setControl(controlToken_, [this](const std::string& op, const Json& r) { return control_.handle(op, r); });
    if (!server_->start(certs_, error)) return false;
    // With port 0 the system picks the port, so host() is right only once the server listens.
    service_.views.setBaseUrl("https://" + host());
    if (!loadSeed(service_, seedDir_, Clock::nowSeconds(), error)) {
        server_->stop();
        return false;
    }
    if (service_.options.botSeconds > 0) bot_ = std::make_unique<Bot>(*this, service_.options.botSeconds);
    return true;
}

void Sandbox::stop() {
    // The bot was given this whole sandbox to work on, so it goes before the server stops.
    bot_.reset();
    if (server_) server_->stop();
}

unsigned Sandbox::port() const {
    return server_ ? server_->port() : 0;
}

std::string Sandbox::host() const {
    // An IPv6 address needs brackets before the port: ::1 with port 8443 becomes [::1]:8443.
    bool v6 = service_.options.address.find(':') != std::string::npos;
    return (v6 ? "[" + service_.options.address + "]" : service_.options.address) + ":" + std::to_string(port());
}

bool Sandbox::writeClientConfig(const std::string& dir, std::string& error) const {
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        error = "cannot create " + dir;
        return false;
    }
    // The client may run in another working directory, so the path is made absolute.
    gchar* ca = g_canonicalize_filename(certs_.caFile.c_str(), nullptr);
    std::string ini = "# Written by korvel-sandbox: points korvel at the sandbox.\n[service]\nhost=" + host() +
                      "\napiKey=" + service_.apiKey + "\ncaFile=" + ca + "\n";
    g_free(ca);
    GError* e = nullptr;
    std::string path = dir + "/service.ini";
    if (!g_file_set_contents_full(path.c_str(), ini.data(), static_cast<gssize>(ini.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &e)) {
        error = e->message;
        g_error_free(e);
        return false;
    }
    return true;
}

}  // namespace korvel::sandbox
