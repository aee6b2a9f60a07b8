// What following the service costs the main loop, in a store of the size of
// `korvel-sandbox --scale history=20000,chats=300`: 313 chats with their rows
// and 20,000 messages, half the chats read by the history filler. Times the
// reach the search page shows (each search and each page kept), the full
// fetch's check of the chats with search documents against its first page
// (their newest documents, and the newest kept message of each of 150 chats
// the page holds), and a chat gone: its messages leave the store on a worker
// while the main loop writes a message of its own every 2 ms.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Store/HistoryStore.h"
#include "Store/LocalStore.h"
#include "Store/SearchIndex.h"

namespace {

constexpr const char* kHost = "bench.example.com";
constexpr int kChats = 313;
constexpr int kMessages = 20000;
constexpr std::int64_t kNow = 1'760'000'000;

nlohmann::json message(std::int64_t id, std::int64_t sent, int i) {
    return {{"id", id},
            {"text", "Die Projektbesprechung " + std::to_string(i) + " ist auf Montag verschoben"},
            {"senderID", 1 + i % 7},
            {"sentTimestamp", sent}};
}

struct Store {
    Store() {
        char* dir = g_dir_make_tmp("korvel-bench-reach-XXXXXX", nullptr);
        directory = dir;
        g_free(dir);
        store = std::make_unique<korvel::LocalStore>(kHost, "bench", korvel::StoreLimits{}, directory);
        std::vector<korvel::StoredRow> chats;
        std::int64_t id = 1000;
        for (int chat = 1; chat <= kChats; ++chat) {
            const std::int64_t last = kNow - chat * 37;
            nlohmann::json members = nlohmann::json::array();
            for (int u = 1; u <= 4; ++u)
                members.push_back({{"user", {{"id", u}, {"displayName", "Person " + std::to_string(u)}}}});
            chats.push_back({chat, -last,
                             nlohmann::json{{"id", chat},
                                            {"type", 1},
                                            {"name", "Gruppe " + std::to_string(chat)},
                                            {"members", members},
                                            {"chatSortTimestamp", last},
                                            {"lastMessageTimestamp", last},
                                            {"lastMessage", message(id, last, 0)}}
                                 .dump()});
            std::vector<korvel::StoredRow> page;
            const int count = kMessages / kChats;
            for (int i = 0; i < count; ++i, ++id) {
                const std::int64_t sent = last - (count - 1 - i) * 86400 / 4;
                page.push_back({id, sent, message(id, sent, i).dump()});
            }
            store->putMessages(chat, page);
        }
        store->replaceList(korvel::StoreKind::chats, chats);
        SQLite::Database db(store->path(), SQLite::OPEN_READWRITE);
        db.exec(
            "INSERT INTO search_history (chat_id, oldest, complete) SELECT id, NULL, 1 FROM entities"
            " WHERE kind = 2 AND id <= " +
            std::to_string(kChats / 2));
        db.exec("INSERT OR REPLACE INTO marks (name, value) VALUES ('chatListWhole', '1')");
    }
    ~Store() {
        store.reset();
        korvel::LocalStore::removeAccountFile(kHost, "bench", directory);
        g_rmdir(directory.c_str());
    }
    std::string directory;
    std::unique_ptr<korvel::LocalStore> store;
};

Store& corpus() {
    static Store s;
    return s;
}

void BM_Reach(benchmark::State& state) {
    korvel::SearchIndex index(corpus().store->path());
    korvel::SearchReach reach;
    for (auto _ : state) benchmark::DoNotOptimize(reach = index.reach());
    state.counters["chats"] = reach.chats;
    state.counters["of"] = reach.allChats;
}
BENCHMARK(BM_Reach)->Unit(benchmark::kMillisecond);

// Argument 0: the chats with search documents, each with its newest one;
// 1: the newest kept message of each of 150 chats.
void BM_FirstPageCheck(benchmark::State& state) {
    const auto& store = *corpus().store;
    std::size_t searched = 0;
    for (auto _ : state) {
        if (state.range(0) == 0)
            searched = store.searchedChats().size();
        else
            for (int chat = 1; chat <= 150; ++chat) benchmark::DoNotOptimize(store.newestMessage(chat));
    }
    state.SetLabel(state.range(0) == 0 ? "chats with documents" : "150 chats' newest kept message");
    state.counters["chats_with_documents"] = static_cast<double>(searched);
}
BENCHMARK(BM_FirstPageCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A chat of `range(0)` messages gone, on the worker; the main loop's own
// writes meanwhile, and how long the worker took. Argument 0 forgets
// nothing: 50 of the same writes at the same load, for comparison.
void BM_ForgetChat(benchmark::State& state) {
    auto& store = *corpus().store;
    const int count = static_cast<int>(state.range(0));
    constexpr std::int64_t kChat = 100000;
    std::int64_t id = 10'000'000;
    double longestWriteMs = 0, longestForgetMs = 0;
    GMainContext* context = g_main_context_default();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<korvel::StoredRow> rows;
        for (int i = 0; i < count; ++i, ++id) rows.push_back({id, kNow - i, message(id, kNow - i, i).dump()});
        store.putMessages(kChat, rows);
        state.ResumeTiming();
        bool forgetting = true;
        int writes = 0;
        const auto start = std::chrono::steady_clock::now();
        if (count > 0)
            korvel::store::forgetChats(
                store.path(), {kChat}, nullptr,
                [](GObject*, GAsyncResult* result, gpointer data) {
                    std::string error;
                    korvel::store::writeHistoryPageFinish(result, error);
                    *static_cast<bool*>(data) = false;
                },
                &forgetting);
        while (count > 0 ? forgetting : writes++ < 50) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            const auto write = std::chrono::steady_clock::now();
            const std::int64_t own = ++id;
            store.putMessages(1, {{own, kNow, message(own, kNow, 0).dump()}});
            longestWriteMs =
                std::max(longestWriteMs,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - write).count());
            g_usleep(2000);
        }
        longestForgetMs =
            std::max(longestForgetMs,
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["longest_forget_ms"] = longestForgetMs;
    state.counters["longest_main_write_ms"] = longestWriteMs;
}
BENCHMARK(BM_ForgetChat)->Arg(0)->Arg(64)->Arg(2000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
