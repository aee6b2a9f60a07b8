// korvel-sandbox: the stand-in service as a program.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>

#include "Sandbox.h"
#include "Seed.h"

using namespace korvel::sandbox;

int main(int argc, char** argv) {
    std::string message;
    int exitCode = 0;
    auto options = parseCommandLine(argc, argv, message, exitCode);
    if (!options) {
        // No options means the program ends here, for good or ill: the exit code picks the stream,
        // so a message with code 0 goes to stdout and an error to stderr.
        std::fputs((message + "\n").c_str(), exitCode ? stderr : stdout);
        return exitCode;
    }
    // Copied first, because the options are moved into the sandbox on the next line.
    std::string clientConfigDir = options->clientConfigDir;
    Sandbox sandbox(std::move(*options));
    std::string error;
    if (!sandbox.start(error)) {
        std::fprintf(stderr, "korvel-sandbox: %s\n", error.c_str());
        return 1;
    }
    if (!clientConfigDir.empty() && !sandbox.writeClientConfig(clientConfigDir, error)) {
        std::fprintf(stderr, "korvel-sandbox: %s\n", error.c_str());
        return 1;
    }
    DemoAccount demo = readDemoAccount(sandbox.seedDir());
    std::printf("korvel-sandbox serving https://%s/v3\n", sandbox.host().c_str());
    std::printf("  CA certificate: %s\n", sandbox.caFile().c_str());
    std::printf("  API key:        %s\n", sandbox.apiKey().c_str());
    std::printf("  demo account:   %s / %s\n", demo.username.c_str(), demo.password.c_str());
    std::printf("  control token:  %s  (POST https://%s/control/<op>, header X-Control-Token)\n",
                sandbox.controlToken().c_str(), sandbox.host().c_str());
    if (!clientConfigDir.empty()) std::printf("  client config:  %s/service.ini\n", clientConfigDir.c_str());
    // Piped output is buffered, so without the flush a script waiting for these lines could see
    // nothing while the loop runs.
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The plus sign turns the lambda into a plain function pointer, as GLib's C interface needs;
    // it can capture nothing, so the loop comes in as the argument.
    auto quit = +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    };
    // GLib calls these from the main loop, not inside the signal handler, so ordinary code may run
    // there. Ctrl+C and a termination request both lead to the orderly stop below.
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    sandbox.stop();
    return 0;
}
