// A chat with 5,000 cached messages: how long the conversation takes to show
// its first frame with the newest message at the bottom, how many rows it
// builds for that, and the memory per cached message (store and screen).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Core/Assets.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/ReloadApplicationController.h"

using namespace korvel;
using J = nlohmann::json;

namespace {

constexpr std::int64_t chatId = 700;

void iterate(const std::function<bool()>& done) {
    for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
}

double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

void fillStore(int count) {
    auto& users = UserManager::instance();
    users.clearAll();
    users.setOwnUser(users.parseUser(J{{"id", 5}, {"displayName", "Me"}}, true));
    J chat = {{"id", chatId},
              {"type", 1},
              {"name", "Disposition"},
              {"members",
               {{{"user", {{"id", 5}, {"displayName", "Me"}}}},
                {{"user", {{"id", 11}, {"displayName", "Anna Schmidt"}}}},
                {{"user", {{"id", 12}, {"displayName", "Ben Krüger"}}}}}},
              {"chatSortTimestamp", 1700000000}};
    ChatManager::instance().parseChat(chat);
    auto& messages = MessageManager::instance();
    messages.clearAll();
    for (int i = 0; i < count; ++i) {
        // Twelve messages an hour, so the list has day labels every 288 messages.
        J message = {{"id", 100000 + i},
                     {"text", "Tour " + std::to_string(i % 40) + " ist heute " + (i % 3 ? "fertig." : "verspätet, bitte Rampe 3 nehmen.")},
                     {"senderID", i % 3 == 0 ? 5 : 11 + i % 2},
                     {"sentTimestamp", 1700000000 - std::int64_t(count - i) * 300}};
        messages.parseMessage(chatId, message);
    }
}

struct Window {
    Gtk::Window window;
    Window() {
        window.set_default_size(480, 720);
        window.show();
    }
};

void BM_ChatOpen(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const double beforeStore = residentBytes();
    fillStore(count);
    MessageManager::instance().getAllMessagesOrdered(chatId);
    const double storeBytes = residentBytes() - beforeStore;
    Window host;
    std::size_t rows = 0;
    double screenBytes = 0;
    for (auto _ : state) {
        const double before = residentBytes();
        auto start = std::chrono::steady_clock::now();
        auto screen = std::make_unique<ChatViewController>(chatId, nullptr);
        host.window.add(*screen);
        screen->show();
        bool drawn = false;
        auto drawnConnection = screen->messageList().signal_draw().connect(
            [&](const Cairo::RefPtr<Cairo::Context>&) {
                drawn = true;
                return false;
            },
            true);
        iterate([&] { return drawn; });
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        drawnConnection.disconnect();
        rows = screen->messageList().rowsBuilt();
        screenBytes = std::max(screenBytes, residentBytes() - before);  // the first opening grows the heap
        auto adjustment = screen->messageList().get_vadjustment();
        if (adjustment->get_value() + adjustment->get_page_size() < adjustment->get_upper() - 1)
            state.SkipWithError("the newest message is not at the bottom");
        host.window.remove();
        screen.reset();
        iterate([] { return !g_main_context_pending(nullptr); });
    }
    state.counters["rowsBuilt"] = static_cast<double>(rows);
    state.counters["rowsTotal"] = static_cast<double>(count + count / 288 + 1);
    state.counters["storeBytesPerMessage"] = storeBytes / count;
    state.counters["screenBytesPerMessage"] = screenBytes / count;
}
BENCHMARK(BM_ChatOpen)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
