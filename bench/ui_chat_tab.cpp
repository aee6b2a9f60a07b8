// The chat tab with 10,000 chats in the store: how long the tab takes to build
// and show its first rows, and that scrolling through all of it creates no
// rows beyond those in view.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Core/Assets.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ReloadApplicationController.h"

using namespace korvel;
using bench::iterate;
using J = nlohmann::json;

namespace {

// Both managers are emptied first, because the benchmark library may call a benchmark function
// more than once and each call fills them again.
void fillStore(int count) {
    auto& users = UserManager::instance();
    users.clearAll();
    users.setOwnUser(users.parseUser(J{{"id", 5}, {"displayName", "Me"}}, true));
    auto& chats = ChatManager::instance();
    chats.clearAll();
    for (int i = 0; i < count; ++i) {
        // With 10,000 chats, chat ids run from 100 to 10099, the partners' from 10000 to 19999 and
        // the messages' from 500000 to 509999. Each chat is 60 s older than the one before it, so
        // the first is the newest.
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

// Each iteration builds a new tab over the same filled store. Only the span handed to
// SetIterationTime counts, so filling the store and taking the tab down stay out of the result.
void BM_ChatTabBuild(benchmark::State& state) {
    fillStore(static_cast<int>(state.range(0)));
    bench::HostWindow host;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto tab = std::make_unique<ChatListViewController>();
        host.window.add(*tab);
        tab->show();
        // A row in use is not enough: the tab must also have more than 100 px of height before the
        // clock stops.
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
    bench::HostWindow host;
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
        // Wraps to the top once y passes the last full page: with an upper of 1000 and a page of
        // 600, y goes 200, 400, then 0, as 600 exceeds 400.
        if (y > adjustment->get_upper() - adjustment->get_page_size()) y = 0;
        list.scrollTo(y);
        // FALSE keeps the call from blocking, so the loop ends as soon as a turn dispatches
        // nothing.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        ++steps;
    }
    // The gap between rowsAfterBuild and rowsCreated is what scrolling added.
    state.counters["rowsAfterBuild"] = static_cast<double>(rowsAfterBuild);
    state.counters["rowsCreated"] = static_cast<double>(list.rowsCreated());
    state.counters["rowsInUse"] = static_cast<double>(list.rowsInUse());
    state.counters["listHeightPx"] = adjustment->get_upper();
    host.window.remove();
}
BENCHMARK(BM_ChatTabScrollThrough)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runUiBenchmarks(argc, argv);
}
