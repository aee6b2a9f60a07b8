// The client against a large account, over real TLS to a korvel-sandbox
// started with --scale (bench/scale.sh starts it and runs this). Measures the
// sign-in fetch, paging in every chat, notification and message as the lists
// do when scrolled to their ends, the heap each stored entity takes, and
// opening the large chat. Wall time is the figure; CPU time is this process's
// (the sandbox runs apart), so it is the client's own.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/EntityManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/Request.h"
#include "Net/ServiceConfig.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"

using namespace korvel;
using bench::run;

namespace {

double heapBytes() {
    return static_cast<double>(mallinfo2().uordblks);
}

void signIn() {
    EntityManager::instance().clearAll();
    Response r = run(LoginManager::instance().login(std::string("demo"), std::string("korvel-demo")));
    if (!r.success()) {
        g_printerr("sign-in failed: %d\n", r.statusCode());
        std::exit(1);
    }
}

// The sign-in fetch: chats, events, notifications and the unread count, one
// page each, whatever the account holds.
void BM_SignInFetch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        signIn();
        state.ResumeTiming();
        run(EntityManager::instance().fetchAll(false));
    }
    state.counters["chatsStored"] = static_cast<double>(ChatManager::instance().getItemCount());
    state.counters["notificationsStored"] = static_cast<double>(NotificationManager::instance().getItemCount());
}
BENCHMARK(BM_SignInFetch)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every chat, paged in 20 at a time from the oldest shown, as the chat list
// does at its end (it orders the store to find that chat).
void BM_PageInAllChats(benchmark::State& state) {
    bench::PageTimes pages;
    double heap = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        signIn();
        auto& chats = ChatManager::instance();
        double before = heapBytes();
        state.ResumeTiming();
        run(chats.fetchChats({}));
        bench::walkPages(pages, [&] {
            std::size_t had = chats.getItemCount();
            auto ordered = chats.updateOrderedEntities();
            ChatManager::FetchOptions options;
            options.olderThanId = ordered.back()->id();
            if (auto stamp = ordered.back()->sortTimestamp()) options.olderThanTimestamp = std::to_string(*stamp);
            run(chats.fetchChats(options));
            return chats.getItemCount() != had;
        });
        count = chats.getItemCount();
        heap = heapBytes() - before;
    }
    pages.report(state);
    state.counters["chats"] = static_cast<double>(count);
    state.counters["heapBytesPerChat"] = heap / static_cast<double>(count);
}
BENCHMARK(BM_PageInAllChats)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every notification, 40 at a time, as the notification list pages.
void BM_PageInAllNotifications(benchmark::State& state) {
    bench::PageTimes pages;
    double heap = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        signIn();
        auto& notifications = NotificationManager::instance();
        double before = heapBytes();
        state.ResumeTiming();
        NotificationPtr last;
        NotificationManager::FetchOptions first;
        first.limit = "40";
        first.callback = [&](NotificationPtr n) { last = n; };
        run(notifications.fetchNotifications(first));
        if (last)
            bench::walkPages(pages, [&] {
                NotificationManager::FetchOptions options;
                options.limit = "40";
                options.olderThanId = last->id();
                if (auto stamp = last->sortTimestamp()) options.olderThanTimestamp = std::to_string(*stamp);
                options.statusForOrder = last->isUnread ? "0" : "1";
                NotificationPtr previous = last;
                last = nullptr;
                options.callback = [&](NotificationPtr n) { last = n; };
                run(notifications.fetchNotifications(options));
                benchmark::DoNotOptimize(notifications.updateOrderedEntities().size());
                return last && last->id() != previous->id();
            });
        count = notifications.getItemCount();
        heap = heapBytes() - before;
    }
    pages.report(state);
    state.counters["notifications"] = static_cast<double>(count);
    state.counters["heapBytesPerNotification"] = heap / static_cast<double>(count);
}
BENCHMARK(BM_PageInAllNotifications)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::int64_t largestChat() {
    run(ChatManager::instance().fetchChats({}));
    auto ordered = ChatManager::instance().updateOrderedEntities();
    if (ordered.empty()) {
        g_printerr("no chats\n");
        std::exit(1);
    }
    // The generated chats are the newest; their name starts "Bench group".
    for (const auto& chat : ordered)
        if (chat->name.rfind("Bench group", 0) == 0) return chat->id();
    return ordered.front()->id();
}

// Opening the large chat: its newest page and the order the view shows.
void BM_OpenLargeChat(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        signIn();
        std::int64_t chat = largestChat();
        state.ResumeTiming();
        run(MessageManager::instance().fetchMessages(chat));
        benchmark::DoNotOptimize(MessageManager::instance().getAllMessagesOrdered(chat).size());
    }
}
BENCHMARK(BM_OpenLargeChat)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole history of the large chat, paged in 20 at a time from the oldest
// loaded, with the view's order taken after every page.
void BM_PageInLargeChat(benchmark::State& state) {
    bench::PageTimes pages;
    double heap = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        signIn();
        std::int64_t chat = largestChat();
        auto& messages = MessageManager::instance();
        double before = heapBytes();
        state.ResumeTiming();
        run(messages.fetchMessages(chat));
        bench::walkPages(pages, [&] {
            const auto& ordered = messages.getAllMessagesOrdered(chat);
            std::size_t had = ordered.size();
            MessageManager::FetchOptions options;
            options.olderThanId = ordered.back()->id();
            if (ordered.back()->sentTimestamp)
                options.olderThanTimestamp = std::to_string(*ordered.back()->sentTimestamp);
            run(messages.fetchMessages(chat, options));
            return messages.getAllMessagesOrdered(chat).size() != had;
        });
        count = messages.getAllMessagesOrdered(chat).size();
        heap = heapBytes() - before;
    }
    pages.report(state);
    state.counters["messages"] = static_cast<double>(count);
    state.counters["heapBytesPerMessage"] = heap / static_cast<double>(count);
}
BENCHMARK(BM_PageInLargeChat)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // service.ini comes from the environment's XDG_CONFIG_HOME (bench/scale.sh).
    if (!ServiceConfig::reload().valid) {
        g_printerr("no usable service.ini in %s/korvel: run bench/scale.sh\n", g_get_user_config_dir());
        return 1;
    }
    Request::setConnectionTimeout();
    run(SettingsManager::instance().load());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
