// Opening a chat whose one message is hostile to text layout: a single word of
// 20,000 or 1,000,000 characters, 100 KB of ordinary words, 2,800 family
// emoji joined without a space. The time is from creating the conversation
// screen to its first frame, all of it on the main loop.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <unistd.h>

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

std::string longText(int kind) {
    std::string text;
    switch (kind) {
        case 0: text.assign(20000, 'x'); break;
        case 1: text.assign(1000000, 'x'); break;
        case 2:
            while (text.size() < 100000) text += "Tour " + std::to_string(text.size() % 97) + " ist heute fertig. ";
            break;
        default:
            for (int i = 0; i < 2800; ++i) text += "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    }
    return text;
}

const char* kindName(int kind) {
    static const char* names[] = {"word20k", "word1M", "words100KB", "familyEmoji2800"};
    return names[kind];
}

void fillStore(int kind) {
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
    messages.parseMessage(chatId,
                          J{{"id", 100000}, {"text", "Hallo"}, {"senderID", 11}, {"sentTimestamp", 1699990000}});
    messages.parseMessage(chatId,
                          J{{"id", 100001}, {"text", longText(kind)}, {"senderID", 12}, {"sentTimestamp", 1700000000}});
}

struct Window {
    Gtk::Window window;
    Window() {
        window.set_default_size(480, 720);
        window.show();
    }
};

void BM_LongMessageChatOpen(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kindName(kind));
    fillStore(kind);
    MessageManager::instance().getAllMessagesOrdered(chatId);
    Window host;
    for (auto _ : state) {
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
        // Whatever is still queued (layout, redraws) counts too.
        iterate([] { return !g_main_context_pending(nullptr); });
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        drawnConnection.disconnect();
        host.window.remove();
        screen.reset();
        iterate([] { return !g_main_context_pending(nullptr); });
    }
}
BENCHMARK(BM_LongMessageChatOpen)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
