// One download of a large file from a korvel-sandbox (bench/file_download.sh
// posts it and runs this): resident memory before, after and at the peak,
// and the main loop's longest stall while it runs. "stream" is korvel's own
// download into the download folder; "memory" reads the same answer whole
// into memory, as a plain exchange does, for comparison.
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "Core/Http.h"
#include "EntityManagers/EntityManager.h"
#include "Net/FileDownload.h"
#include "Net/Request.h"
#include "Net/ServiceConfig.h"
#include "Service/FileDownloads.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"

using namespace korvel;
using bench::run;

namespace {

// The peak resident size since the last reset, in bytes.
double peakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024;
    return 0;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The longest gap between two turns of a 1 ms timer at the priority GTK
// redraws at: how long a frame of the window would have waited.
struct StallWatch {
    gint64 last = g_get_monotonic_time();
    gint64 longest = 0;
    guint source = g_timeout_add_full(G_PRIORITY_HIGH_IDLE + 20, 1, &StallWatch::tick, this, nullptr);
    ~StallWatch() { g_source_remove(source); }
    // With the wait since the last turn: a timer starved to the end counts too.
    gint64 longestUntilNow() const { return std::max(longest, g_get_monotonic_time() - last); }
    static gboolean tick(gpointer data) {
        auto* w = static_cast<StallWatch*>(data);
        gint64 now = g_get_monotonic_time();
        w->longest = std::max(w->longest, now - w->last);
        w->last = now;
        return G_SOURCE_CONTINUE;
    }
};

Task<HttpResult> wholeInMemory(std::string url) {
    Task<SoupSession*> preparing = Request::readySession();
    SoupSession* session = co_await preparing;
    SoupMessage* message = soup_message_new("GET", url.c_str());
    Task<HttpResult> exchange = httpExchange(session, message, Request::downloadTimeouts());
    co_return co_await exchange;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        g_printerr("usage: %s stream|memory FILE-HASH DOWNLOAD-DIR\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], hash = argv[2], dir = argv[3];
    if (!ServiceConfig::reload().valid) {
        g_printerr("no usable service.ini in %s/korvel: run bench/file_download.sh\n", g_get_user_config_dir());
        return 1;
    }
    Request::setConnectionTimeout();
    run(SettingsManager::instance().load());
    Response signedIn = run(LoginManager::instance().login(std::string("demo"), std::string("korvel-demo")));
    if (!signedIn.success()) {
        g_printerr("sign-in failed: %d\n", signedIn.statusCode());
        return 1;
    }
    FileAttachment file(nlohmann::json{{"fileHash", hash}, {"filename", "Grossdatei.bin"}});
    const std::string url = *EntityManager::instance().getFileUrl(file);
    // Warm: TLS, the connection, the allocator's first arenas.
    run(wholeInMemory("https://" + ServiceConfig::current().host + "/v3/latestVersion"));

    const double before = bench::residentBytes();
    resetPeak();
    std::uint64_t bytes = 0;
    double start = 0, end = 0;
    gint64 longest = 0;
    {
        StallWatch watch;
        start = bench::nowMs();
        if (mode == "memory") {
            HttpResult result = run(wholeInMemory(url));
            bytes = result.body.size();
        } else {
            auto& downloads = FileDownloads::instance();
            downloads.setDirectoryForTesting(dir);
            bool finished = false;
            EntityManager::instance().requestFile(file, FileIntent::fetchOnly,
                                                  [&](std::optional<std::string>) { finished = true; });
            while (!finished) g_main_context_iteration(nullptr, TRUE);
            bytes = downloads.state(hash).phase == FileDownloadState::Phase::done ? 1 : 0;
            if (bytes) {
                GStatBuf st;
                if (g_stat(downloads.state(hash).path.c_str(), &st) == 0) bytes = std::uint64_t(st.st_size);
            }
        }
        end = bench::nowMs();
        longest = watch.longestUntilNow();
    }
    const double peak = peakBytes();
    const double after = bench::residentBytes();
    const double mb = 1024.0 * 1024.0;
    std::printf("%s: %.1f MB in %.0f ms (%.0f MB/s)\n", mode.c_str(), double(bytes) / 1e6, end - start,
                double(bytes) / 1e6 / ((end - start) / 1000));
    std::printf("  resident before %.1f MiB, after %.1f MiB, peak %.1f MiB (peak - before %.1f MiB)\n", before / mb,
                after / mb, peak / mb, (peak - before) / mb);
    std::printf("  longest main-loop stall %.1f ms\n", double(longest) / 1000.0);
    return bytes ? 0 : 1;
}
