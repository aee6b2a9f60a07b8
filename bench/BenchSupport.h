#pragma once

// What the benchmark programs share: driving the main loop, the process's
// memory, a host window on a virtual display, and walking a list's pages to
// its end. Header-only: every bench/*.cpp is a program of its own.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Core/Assets.h"
#include "Core/Task.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/ReloadApplicationController.h"
#include "Views/PersonalDictionary.h"

namespace korvel::bench {

// Runs the main loop until the task is done and returns its result.
template <class T>
T run(Task<T> task) {
    while (!task.done()) g_main_context_iteration(nullptr, TRUE);
    return task.result();
}

// Runs the main loop until `done` holds (or a very long while has passed).
inline void iterate(const std::function<bool()>& done) {
    for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
}

inline double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Per-page figures: the first and last ten pages' mean, to show whether a page
// costs more as the store grows.
struct PageTimes {
    std::vector<double> ms;
    void report(benchmark::State& state) const {
        auto mean = [&](std::size_t from, std::size_t to) {
            double sum = 0;
            for (std::size_t i = from; i < to; ++i) sum += ms[i];
            return to > from ? sum / static_cast<double>(to - from) : 0;
        };
        std::size_t n = ms.size(), k = std::min<std::size_t>(10, n);
        state.counters["pages"] = static_cast<double>(n);
        state.counters["firstPagesMs"] = mean(0, k);
        state.counters["lastPagesMs"] = mean(n - k, n);
    }
};

// Fetches the next page until one adds nothing; `nextPage` fetches one and
// says whether it added anything. Each page's time goes to `pages`.
inline void walkPages(PageTimes& pages, const std::function<bool()>& nextPage) {
    for (;;) {
        double start = nowMs();
        bool added = nextPage();
        pages.ms.push_back(nowMs() - start);
        if (!added) break;
    }
}

// A group chat of three (the signed-in user 5, Anna 11, Ben 12) with no
// messages yet: the conversation the chat benchmarks open.
inline void storeGroupChat(std::int64_t chatId) {
    using J = nlohmann::json;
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
    MessageManager::instance().clearAll();
}

// A shown top-level window to put the measured screen in.
struct HostWindow {
    Gtk::Window window;
    HostWindow() {
        window.set_default_size(480, 720);
        window.show();
    }
};

// Opens the conversation of `chatId` in `host` and runs the main loop until its
// message list has drawn its first frame (and, with `untilIdle`, until nothing
// more is queued); `seconds` is the time that took.
inline std::unique_ptr<ChatViewController> openChatToFirstFrame(HostWindow& host, std::int64_t chatId, bool untilIdle,
                                                                double& seconds) {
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
    if (untilIdle) iterate([] { return !g_main_context_pending(nullptr); });
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    drawnConnection.disconnect();
    return screen;
}

// The main of a benchmark that draws widgets: re-runs itself under xvfb-run
// when there is no display, gives it a private configuration, initialises GTK,
// sets up the shipped files, default settings and theme, keeps the first
// window's GL probe out of the figures, then runs the benchmarks.
inline int runUiBenchmarks(int argc, char** argv) {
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
    PersonalDictionary::takeOverAtStart();
    if (!gtk_init_check(&argc, &argv)) {
        g_printerr("cannot open the display\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    setAssetRootForTesting(KORVEL_ASSET_ROOT);
    SettingsManager::instance().resetForTesting();
    ReloadApplicationController::applyTheme();
    {
        // The first window on a fresh X server probes GL once.
        Gtk::Window warmUp;
        warmUp.show();
        for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace korvel::bench
