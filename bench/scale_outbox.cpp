// The outbox after a reconnect: 100 messages queued while the service was out
// of reach (ten chats, ten each), sent when it answers again, with the
// conversation of the first chat open in a window. Measures the longest
// stall of the main loop meanwhile (the largest gap between the ticks of a
// 2 ms timer) and the time until the queue is empty. Against a
// korvel-sandbox in its own process, started by bench/outbox.sh.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <string>

#include "BenchSupport.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Net/Request.h"
#include "Net/ServiceConfig.h"
#include "Service/Reachability.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"

using namespace korvel;
using bench::run;

namespace {

constexpr int kChats = 10;
constexpr int kPerChat = 10;

struct StallProbe {
    double last = 0;
    double longest = 0;
    guint source = 0;
    void start() {
        last = bench::nowMs();
        longest = 0;
        source = g_timeout_add(
            2,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<StallProbe*>(data);
                const double now = bench::nowMs();
                self->longest = std::max(self->longest, now - self->last);
                self->last = now;
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    void stop() { g_source_remove(source); }
};

void BM_SendQueuedAfterReconnect(benchmark::State& state) {
    auto& outbox = OutboxManager::instance();
    double stall = 0, drain = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Response r = run(LoginManager::instance().login(std::string("demo"), std::string("korvel-demo")));
        if (!r.success()) {
            state.SkipWithError("sign-in failed");
            return;
        }
        LocalCache::openAccount("demo");
        run(EntityManager::instance().fetchAll(false));
        std::vector<std::int64_t> chats;
        for (const auto& chat : ChatManager::instance().updateOrderedEntities())
            if (chat->id() > 0 && !ChatViewController::_hideNewMessageBox(*chat) && chats.size() < kChats)
                chats.push_back(chat->id());
        bench::HostWindow host;
        double opened = 0;
        auto screen = bench::openChatToFirstFrame(host, chats.front(), true, opened);
        Reachability::instance().setReachable(false);
        for (int i = 0; i < kPerChat; ++i)
            for (std::int64_t chat : chats) {
                OutboxManager::Draft draft;
                draft.chatId = chat;
                draft.text = "queued " + std::to_string(i) + " for " + std::to_string(chat);
                outbox.enqueue(draft);
            }
        bench::iterate([] { return !g_main_context_pending(nullptr); });
        state.counters["queued"] = static_cast<double>(outbox.count());
        StallProbe probe;
        probe.start();
        const double start = bench::nowMs();
        state.ResumeTiming();
        Reachability::instance().setReachable(true);
        bench::iterate([&] { return outbox.count() == 0; });
        state.PauseTiming();
        drain = bench::nowMs() - start;
        bench::iterate([] { return !g_main_context_pending(nullptr); });
        probe.stop();
        stall = probe.longest;
        host.window.remove();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["left"] = static_cast<double>(outbox.count());
    state.counters["drainMs"] = drain;
    state.counters["longestStallMs"] = stall;
}
BENCHMARK(BM_SendQueuedAfterReconnect)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // service.ini comes from the environment's XDG_CONFIG_HOME (bench/outbox.sh).
    if (!ServiceConfig::reload().valid) {
        g_printerr("no usable service.ini in %s/korvel: run bench/outbox.sh\n", g_get_user_config_dir());
        return 1;
    }
    if (!gtk_init_check(&argc, &argv)) {
        g_printerr("cannot open the display\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    setAssetRootForTesting(KORVEL_ASSET_ROOT);
    Request::setConnectionTimeout();
    run(SettingsManager::instance().load());
    ReloadApplicationController::applyTheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
