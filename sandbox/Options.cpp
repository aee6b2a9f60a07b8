#include "Options.h"

#include <glib.h>

#include <map>

#include "Api.h"
#include "Seed.h"

namespace korvel::sandbox {

namespace {

// Both bounds are inclusive. out is written only on success.
bool number(const std::string& text, long long min, long long max, long long& out) {
    auto n = parseInteger(text);
    if (!n || *n < min || *n > max) return false;
    out = *n;
    return true;
}

// Reads items such as "chats=5,messages=20" in any order; keys left out keep their values. An
// empty spec changes nothing, but a trailing comma makes an empty last item and fails. Items
// before a bad one are already stored when false is returned, so scale should not be used then.
bool parseScale(const std::string& spec, ScaleOptions& scale, std::string& error) {
    gchar** parts = g_strsplit(spec.c_str(), ",", -1);
    bool ok = true;
    for (gchar** p = parts; *p && ok; ++p) {
        std::string item = *p;
        auto eq = item.find('=');
        long long n = 0;
        // The upper bound of 10000000 fits an int, so the casts below lose nothing.
        if (eq == std::string::npos || !number(item.substr(eq + 1), 0, 10000000, n)) {
            ok = false;
            break;
        }
        std::string key = item.substr(0, eq);
        if (key == "chats")
            scale.chats = static_cast<int>(n);
        else if (key == "messages")
            scale.messages = static_cast<int>(n);
        else if (key == "notifications")
            scale.notifications = static_cast<int>(n);
        else if (key == "events")
            scale.events = static_cast<int>(n);
        else if (key == "history")
            scale.history = static_cast<int>(n);
        else
            ok = false;
    }
    g_strfreev(parts);
    if (!ok) error = "--scale takes chats=N,messages=M,notifications=K,events=E,history=H";
    return ok;
}

}  // namespace

std::string usageText(const std::string& seedDir) {
    DemoAccount demo = readDemoAccount(resolveSeedDir(seedDir));
    return "Usage: korvel-sandbox [OPTION...]\n"
           "A stand-in for the korvel service: HTTPS on the loopback address, seed data,\n"
           "live changes and fault injection.\n\n"
           "  --port N              port to listen on (default: chosen by the system)\n"
           "  --address ADDR        127.0.0.1 (default) or ::1\n"
           "  --state DIR           certificates and API key (default: $XDG_STATE_HOME/korvel-sandbox)\n"
           "  --cert FILE --key FILE  serve this certificate instead of the generated one\n"
           "  --ca FILE             the CA a client must trust for --cert (default: the certificate)\n"
           "  --client-config DIR   write DIR/service.ini that points korvel here\n"
           "                        (korvel reads ~/.config/korvel/service.ini)\n"
           "  --seed DIR            the fixture to load (default: the installed one)\n"
           "  --api-key KEY         32 lowercase hex digits (default: made once, kept in the state dir)\n"
           "  --control-token TEXT  token of the control API (default: random, printed at start)\n"
           "  --hold SECONDS        longest wait of a listen call (default 25)\n"
           "  --bot SECONDS         let other users write, react, post and invite about this often\n"
           "  --scale chats=N,messages=M,notifications=K,events=E,history=H\n"
           "                        add generated data for benchmarks (M messages in each chat)\n"
           "  --session-idle SECONDS  sessions end after this idle time (default 43200)\n"
           "  --max-body BYTES      largest request body (default 33554432)\n"
           "  --app-version TEXT    version announced by /latestVersion (default 0.9.7)\n"
           "  --file-redirect       answer a file's address with a redirect to where it is served\n"
           "  --help                this text\n\n"
           "Demo account: user name \"" +
           demo.username + "\", password \"" + demo.password +
           "\"\n"
           "Every person of the fixture has the same password.\n";
}

std::optional<SandboxOptions> parseCommandLine(int argc, char** argv, std::string& message, int& exitCode) {
    SandboxOptions o;
    o.stateDir = std::string(g_get_user_state_dir()) + "/korvel-sandbox";
    std::map<std::string, std::string*> texts = {
        {"--address", &o.address},
        {"--state", &o.stateDir},
        {"--cert", &o.certFile},
        {"--key", &o.keyFile},
        {"--ca", &o.caFile},
        {"--client-config", &o.clientConfigDir},
        {"--seed", &o.seedDir},
        {"--api-key", &o.apiKey},
        {"--control-token", &o.controlToken},
        {"--app-version", &o.appVersion},
    };
    exitCode = 2;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (arg != "--help" && arg != "-h" && arg != "--file-redirect") {
            if (i + 1 >= argc) {
                message = arg + " needs a value (see --help)";
                return std::nullopt;
            }
            value = argv[++i];
        }
        long long n = 0;
        if (arg == "--file-redirect") {
            o.fileRedirect = true;
        } else if (arg == "--help" || arg == "-h") {
            message = usageText(o.seedDir);
            exitCode = 0;
            return std::nullopt;
        } else if (auto t = texts.find(arg); t != texts.end()) {
            *t->second = value;
        } else if (arg == "--port" && number(value, 0, 65535, n)) {
            o.port = static_cast<unsigned>(n);
        } else if (arg == "--hold" && number(value, 1, 3600, n)) {
            o.holdSeconds = static_cast<unsigned>(n);
        } else if (arg == "--bot" && number(value, 1, 86400, n)) {
            o.botSeconds = static_cast<unsigned>(n);
        } else if (arg == "--session-idle" && number(value, 1, 365LL * 86400, n)) {
            o.sessionIdleSeconds = n;
        } else if (arg == "--max-body" && number(value, 1024, 1LL << 31, n)) {
            o.maxBodyBytes = static_cast<std::size_t>(n);
        } else if (arg == "--scale") {
            if (!parseScale(value, o.scale, message)) return std::nullopt;
        } else {
            message = "unknown option or bad value: " + std::string(argv[i]) + " (see --help)";
            return std::nullopt;
        }
    }
    if (o.address != "127.0.0.1" && o.address != "::1") {
        message = "--address must be 127.0.0.1 or ::1";
        return std::nullopt;
    }
    return o;
}

}  // namespace korvel::sandbox
