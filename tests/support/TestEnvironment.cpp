#include "support/TestEnvironment.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Assets.h"

namespace korvel::test {

namespace {
std::string& root() {
    static std::string r;
    return r;
}
}  // namespace

const std::string& tempRoot() {
    return root();
}

namespace {

// Messages of third-party code that no test of ours can avoid, each with its reason.
struct Allowed {
    const char* domain;
    const char* start;  // of the message
};
constexpr Allowed kAllowed[] = {
    // No dconf on the test machines; GSettings falls back to memory as set in prepareProcess.
    {"GLib-GIO", "Using the 'memory' GSettings backend"},
};

// A negative length marks a zero-terminated string; fields with an explicit length are skipped.
// Null means not found.
const char* fieldValue(const GLogField* fields, gsize count, const char* key) {
    for (gsize i = 0; i < count; ++i)
        if (g_strcmp0(fields[i].key, key) == 0 && fields[i].length < 0)
            return static_cast<const char*>(fields[i].value);
    return nullptr;
}

GLogWriterOutput abortOnWarnings(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    GLogWriterOutput written = g_log_writer_default(level, fields, count, data);
    if (!(level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))) return written;
    const char* domain = fieldValue(fields, count, "GLIB_DOMAIN");
    const char* message = fieldValue(fields, count, "MESSAGE");
    // The domain must match exactly but the message only by its start, so its remaining text may
    // vary.
    for (const Allowed& allowed : kAllowed)
        if (g_strcmp0(domain, allowed.domain) == 0 && message && g_str_has_prefix(message, allowed.start))
            return written;
    g_printerr("a GLib warning or critical is a bug: aborting\n");
    abort();
}

}  // namespace

// GLib accepts a writer function only once per process.
void makeGLibWarningsFatal() {
    g_log_set_writer_func(abortOnWarnings, nullptr, nullptr);
}

void prepareProcess() {
    char* dir = g_dir_make_tmp("korvel-test-XXXXXX", nullptr);
    root() = dir;
    g_free(dir);
    // Keep the tests away from the developer's own files; the session keyring
    // (started before this by the re-exec) keeps its own directory.
    for (const char* sub : {"home", "config", "cache", "data"}) {
        std::string p = root() + "/" + sub;
        g_mkdir_with_parents(p.c_str(), 0700);
    }
    // GLib remembers the user directories from their first lookup, so these must be set before
    // anything asks for them.
    g_setenv("HOME", (root() + "/home").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (root() + "/config").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (root() + "/cache").c_str(), TRUE);
    // When the variable is set, the inherited data directory stays in force.
    if (!g_getenv("KORVEL_TEST_KEEP_DATA_HOME")) g_setenv("XDG_DATA_HOME", (root() + "/data").c_str(), TRUE);
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    if (!g_getenv("G_MESSAGES_DEBUG")) g_setenv("G_MESSAGES_DEBUG", "korvel", TRUE);
    setAssetRootForTesting(KORVEL_TEST_ASSET_ROOT);
    // root() was constructed before this handler is registered, so its string is destroyed only
    // after the handler has run.
    std::atexit([] {
        if (!g_getenv("KORVEL_TEST_KEEP_TEMP")) {
            std::string cmd = "rm -rf '" + root() + "'";
            if (std::system(cmd.c_str()) != 0) {
            }
        }
    });
}

void reexecInSession(int argc, char** argv, bool display) {
    if (g_getenv("KORVEL_TEST_IN_SESSION")) return;
    // gtest's test listing needs none of it.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0) return;
    g_setenv("KORVEL_TEST_IN_SESSION", "1", TRUE);
    std::vector<std::string> args;
    if (display && !g_getenv("DISPLAY")) {
        args = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"};
    }
    args.insert(args.end(), {"dbus-run-session", "--dbus-daemon=" KORVEL_SOURCE_DIR "/tests/support/session-bus.sh",
                             "--", KORVEL_SOURCE_DIR "/tests/support/session.sh"});
    char* self = g_file_read_link("/proc/self/exe", nullptr);
    args.push_back(self ? self : argv[0]);
    g_free(self);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    execvp(cargs[0], cargs.data());
    g_printerr("cannot start %s\n", cargs[0]);
    std::_Exit(127);
}

}  // namespace korvel::test
