// What the mention check of chats at "only mentions and quotes" asks of the
// service: korvel-sandbox in this process with its bot at full speed (an
// action every 0.5–1.5 s), the client polling as with its window open, for
// a while with three groups at "all messages", then with one group at each
// level. Counts the polling cycles, the chat list's reads and each group's
// message reads, the most reads of one chat within one cycle, and the
// mentions found. Prints a table; the figures are in bench/README.md.
//   build/bin/bench_sandbox_alert_requests [SECONDS per round, default 60]
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "EntityManagers/ChatAlerts.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/DesktopNotices.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/ServiceConfig.h"
#include "Sandbox.h"
#include "Server.h"
#include "Service/SettingsManager.h"
#include "Session/HistoryFiller.h"
#include "Session/LocalCache.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"

using namespace korvel;

namespace {

template <class T>
T run(Task<T> task) {
    while (!task.done()) g_main_context_iteration(nullptr, TRUE);
    return task.result();
}

void runFor(unsigned seconds) {
    bool over = false;
    g_timeout_add_seconds(
        seconds,
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
}

struct Round {
    std::size_t cycles = 0, listReads = 0, mentions = 0;
    std::map<std::int64_t, std::size_t> reads;                    // chat → message reads
    std::map<std::pair<std::size_t, std::int64_t>, int> inCycle;  // (cycle, chat) → reads
};

Round* current = nullptr;

std::optional<std::int64_t> chatOfMessagesPath(const std::string& path) {
    const std::string head = "/conversations/", tail = "/messages";
    if (!path.starts_with(head) || !path.ends_with(tail)) return std::nullopt;
    return std::strtoll(path.c_str() + head.size(), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned seconds = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 60;
    // Private dirs: nothing of the user's own profile is read or written.
    char* root = g_dir_make_tmp("korvel-bench-alerts-XXXXXX", nullptr);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "HOME"}) {
        const std::string dir = std::string(root) + "/" + name;
        g_mkdir_with_parents(dir.c_str(), 0700);
        g_setenv(name, dir.c_str(), TRUE);
    }
    sandbox::SandboxOptions options;
    options.stateDir = std::string(root) + "/sandbox";
    options.botSeconds = 1;  // the bot's shortest period
    options.holdSeconds = 25;
    sandbox::Sandbox sb(options);
    std::string error;
    if (!sb.start(error) || !sb.writeClientConfig(std::string(g_get_user_config_dir()) + "/korvel", error) ||
        !ServiceConfig::reload().valid) {
        std::fprintf(stderr, "sandbox: %s\n", error.c_str());
        return 1;
    }
    run(SettingsManager::instance().load());
    if (!run(LoginManager::instance().login(std::string("demo"), std::string("korvel-demo"))).success()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    run(EntityManager::instance().fetchAll(false));
    SettingsManager::instance().setValue("alertWords", "Rampe, Tour 7");
    DesktopNotices::receivers().mentioned = [](std::int64_t, const MessagePtr&, std::int64_t count) {
        if (current) current->mentions += std::size_t(count);
    };
    std::vector<std::int64_t> groups;
    for (const sandbox::Chat* chat : sb.service().store.chatsOf(sb.control().userId("demo")))
        if (chat->group) groups.push_back(chat->id);
    sb.server().setCallObserver([](const std::string& method, const std::string& path) {
        if (!current || method != "GET") return;
        if (path == "/listen/notifications") ++current->cycles;
        if (path.ends_with("/conversations") && path.starts_with("/users/")) ++current->listReads;
        if (auto chat = chatOfMessagesPath(path)) {
            ++current->reads[*chat];
            ++current->inCycle[{current->cycles, *chat}];
        }
    });

    const char* names[] = {"all", "mentions", "nothing"};
    std::printf("%u s per round, %zu groups, bot every 0.5-1.5 s, polling as with the window open\n\n", seconds,
                groups.size());
    std::printf(
        "| groups at | cycles | chat list reads | message reads (all / mentions / nothing) | most reads of one "
        "chat in one cycle | mentions found |\n|---|---|---|---|---|---|\n");
    for (bool mixed : {false, true}) {
        // The mixed round gives the groups the three levels in turn.
        std::map<std::int64_t, AlertLevel> level;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            level[groups[i]] = mixed ? AlertLevel(i % 3) : AlertLevel::all;
            run(ChatAlerts::instance().setLevel(groups[i], level[groups[i]]));
        }
        Round r;
        current = &r;
        UpdateManager::instance().startForegroundUpdates();
        HistoryFiller::instance().stop();  // its paging is its own budget, not the polling's
        runFor(seconds);
        UpdateManager::instance().stopForegroundUpdates();
        current = nullptr;
        int most = 0;
        for (const auto& [key, n] : r.inCycle) most = std::max(most, n);
        std::size_t byLevel[3] = {0, 0, 0};
        for (std::int64_t group : groups) byLevel[int(level[group])] += r.reads[group];
        std::string perLevel;
        for (int i = 0; i < 3; ++i) perLevel += (i ? " / " : "") + std::to_string(byLevel[i]);
        std::printf("| %s | %zu | %zu | %s | %d | %zu |\n", mixed ? "each level in turn" : names[0], r.cycles,
                    r.listReads, perLevel.c_str(), most, r.mentions);
    }
    sb.server().setCallObserver(nullptr);
    LocalCache::removeAccount(LocalCache::openUsername());
    sb.stop();
    return 0;
}
