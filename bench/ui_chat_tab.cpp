// The chat tab with 10,000 chats in the store: how long the tab takes to build
// and show its first rows, and that scrolling through all of it creates no
// rows beyond those in view.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Assets.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ReloadApplicationController.h"

using namespace korvel;
using J = nlohmann::json;

namespace {

void iterate(const std::function<bool()>& done) {
    for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
}

void fillStore(int count) {
    auto& users = UserManager::instance();
    users.clearAll();
    users.setOwnUser(users.parseUser(J{{"id", 5}, {"displayName", "Me"}}, true));
    auto& chats = ChatManager::instance();
    chats.clearAll();
    for (int i = 0; i < count; ++i) {
        J chat = {{"id", 100 + i},
                  {"type", 2},
                  {"members",
                   {{{"user", {{"id", 5}, {"displayName", "Me"}}}},
                    {{"user", {{"id", 10000 + i}, {"displayName", "Colleague " + std::to_string(i)}}}}}},
                  {"chatSortTimestamp", 1700000000 - i * 60},
                  {"unreadNotificationsCount", i % 7 == 0 ? 2 : 0},
                  {"lastMessage",
                   {{"id", 500000 + i},
                    {"text", "Message number " + std::to_string(i)},
                    {"senderID", 10000 + i},
                    {"sentTimestamp", 1700000000 - i * 60}}}};
        chats.parseChat(chat);
    }
}

struct Window {
    Gtk::Window window;
    Window() {
        window.set_default_size(480, 720);
        window.show();
    }
};

void BM_ChatTabBuild(benchmark::State& state) {
    fillStore(static_cast<int>(state.range(0)));
    Window host;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto tab = std::make_unique<ChatListViewController>();
        host.window.add(*tab);
        tab->show();
        iterate([&] { return tab->list().rowsInUse() > 0 && tab->get_allocated_height() > 100; });
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        rows = tab->list().rowsCreated();
        host.window.remove();
    }
    state.counters["rowsCreated"] = static_cast<double>(rows);
}
BENCHMARK(BM_ChatTabBuild)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChatTabScrollThrough(benchmark::State& state) {
    fillStore(static_cast<int>(state.range(0)));
    Window host;
    auto tab = std::make_unique<ChatListViewController>();
    host.window.add(*tab);
    tab->show();
    iterate([&] { return tab->list().rowsInUse() > 0 && tab->get_allocated_height() > 100; });
    auto& list = tab->list();
    const std::size_t rowsAfterBuild = list.rowsCreated();
    auto adjustment = list.get_vadjustment();
    double y = 0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        // One step of a fast scroll (about three rows), then one frame's worth of work.
        y += 200;
        if (y > adjustment->get_upper() - adjustment->get_page_size()) y = 0;
        list.scrollTo(y);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        ++steps;
    }
    state.counters["rowsAfterBuild"] = static_cast<double>(rowsAfterBuild);
    state.counters["rowsCreated"] = static_cast<double>(list.rowsCreated());
    state.counters["rowsInUse"] = static_cast<double>(list.rowsInUse());
    state.counters["listHeightPx"] = adjustment->get_upper();
    host.window.remove();
}
BENCHMARK(BM_ChatTabScrollThrough)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Widgets need a display: use a virtual one when there is none.
    if (!g_getenv("DISPLAY") && !g_getenv("KORVEL_BENCH_REEXEC")) {
        g_setenv("KORVEL_BENCH_REEXEC", "1", TRUE);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1280x1024x24")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        g_printerr("cannot start xvfb-run\n");
        return 1;
    }
    // A private configuration: nothing here may touch the user's files.
    std::string home = g_dir_make_tmp("korvel-bench-XXXXXX", nullptr);
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), TRUE);
    if (!gtk_init_check(&argc, &argv)) {
        g_printerr("cannot open the display\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    setAssetRootForTesting(KORVEL_ASSET_ROOT);
    SettingsManager::instance().resetForTesting();
    ReloadApplicationController::applyTheme();
    {
        // The first window on a fresh X server probes GL once; keep that out of the figures.
        Gtk::Window warmUp;
        warmUp.show();
        for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
