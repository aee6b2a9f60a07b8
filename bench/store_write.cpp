// The local store's writes as the main loop feels them: each is one
// transaction (with any WAL checkpoint it triggers), timed one by one, so the
// counters show the typical and the worst stall. Plus the reads of a first frame.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Store/LocalStore.h"

namespace {

constexpr const char* kHost = "bench.example.com";

std::string chatJson(int id, int version) {
    return R"({"id":)" + std::to_string(id) + R"(,"type":2,"name":"","unreadNotificationsCount":)" +
           std::to_string(id % 4) + R"(,"members":[{"user":{"id":1,"displayName":"Me"}},{"user":{"id":)" +
           std::to_string(100 + id % 50) + R"(,"displayName":"User name )" + std::to_string(id % 50) +
           R"(","imageURL":"https://h/a/u.png","lastOnlineTimestamp":1700000000}}],"chatSortTimestamp":)" +
           std::to_string(1700000000 + id + version) + R"(,"lastMessage":{"id":)" + std::to_string(id * 10 + version) +
           R"(,"text":"Hello there, this is the last message of the chat number )" + std::to_string(id) +
           R"(","senderID":1,"sentTimestamp":1700000000,"status":"old"}})";
}

std::vector<korvel::StoredRow> chatRows(int first, int count, int version) {
    std::vector<korvel::StoredRow> rows;
    for (int id = first; id < first + count; ++id)
        rows.push_back({id, -(1700000000 + id + version), chatJson(id, version)});
    return rows;
}

// Runs what the main loop has queued (a checkpoint's end, a check's outcome).
void runQueued() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A store in a fresh directory, removed with it.
struct BenchStore {
    BenchStore() : directory(makeDirectory()), store(kHost, "bench", {}, directory) {}
    ~BenchStore() {
        korvel::LocalStore::removeAccountFile(kHost, "bench", directory);
        g_rmdir(directory.c_str());
    }
    static std::string makeDirectory() {
        char* dir = g_dir_make_tmp("korvel-bench-store-XXXXXX", nullptr);
        std::string path = dir;
        g_free(dir);
        return path;
    }
    std::string directory;
    korvel::LocalStore store;
};

// Times each call of `write` and reports the median, 99th percentile and worst.
template <class Write>
void timeEach(benchmark::State& state, Write write) {
    std::vector<double> ms;
    int iteration = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool ok = write(iteration++);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!ok) state.SkipWithError("write failed");
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ms.back();
}

// A full chat list answer of N chats replacing the cached one: every chat
// changed (second argument 1), or none.
void BM_ReplaceChatList(benchmark::State& state) {
    BenchStore bench;
    const int n = static_cast<int>(state.range(0));
    const bool changed = state.range(1) != 0;
    const std::vector<korvel::StoredRow> lists[] = {chatRows(1, n, 0), chatRows(1, n, 1)};
    bench.store.replaceList(korvel::StoreKind::chats, lists[0]);
    timeEach(state, [&](int i) {
        return bench.store.replaceList(korvel::StoreKind::chats, lists[changed ? (i + 1) % 2 : 0]);
    });
}
BENCHMARK(BM_ReplaceChatList)
    ->Args({20, 1})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// An update answer of N changed chats into a store of 10,000.
void BM_UpsertChatPage(benchmark::State& state) {
    BenchStore bench;
    bench.store.replaceList(korvel::StoreKind::chats, chatRows(1, 10000, 0));
    const int n = static_cast<int>(state.range(0));
    timeEach(state, [&](int i) {
        return bench.store.upsertRows(korvel::StoreKind::chats, chatRows(1 + (i * n) % 10000, n, i + 1));
    });
}
BENCHMARK(BM_UpsertChatPage)->Arg(100)->Iterations(1000)->Unit(benchmark::kMillisecond);

// Pages of N newer messages into 40 chats in turn, each soon at its bound of 300.
void BM_PutMessagesPage(benchmark::State& state) {
    BenchStore bench;
    const int n = static_cast<int>(state.range(0));
    auto page = [](int first, int count) {
        std::vector<korvel::StoredRow> rows;
        for (int id = first; id < first + count; ++id)
            rows.push_back({id, 1700000000 + id,
                            R"({"id":)" + std::to_string(id) +
                                R"(,"text":"A message of ordinary length, with a )"
                                R"(few words in it.","senderID":7,"sentTimestamp":)" +
                                std::to_string(1700000000 + id) + R"(,"status":"old","attachments":[]})"});
        return rows;
    };
    bench.store.putMessages(1, page(1, 300));
    timeEach(state, [&](int i) { return bench.store.putMessages(1 + i % 40, page(301 + i * n, n)); });
}
BENCHMARK(BM_PutMessagesPage)->Arg(50)->Iterations(1000)->Unit(benchmark::kMillisecond);

// Opening a full store at start: quick_check reads the whole file. 10,000
// chats and 50 opened chats of 300 messages each.
void BM_OpenFullStore(benchmark::State& state) {
    BenchStore bench;
    bench.store.replaceList(korvel::StoreKind::chats, chatRows(1, 10000, 0));
    for (int chat = 1; chat <= 50; ++chat) {
        std::vector<korvel::StoredRow> rows;
        for (int id = 1; id <= 300; ++id)
            rows.push_back(
                {id, id, R"({"id":)" + std::to_string(id) + R"(,"text":")" + std::string(150, 'm') + R"("})"});
        bench.store.putMessages(chat, rows);
    }
    for (auto _ : state) {
        korvel::LocalStore store(kHost, "bench", {}, bench.directory);
        benchmark::DoNotOptimize(store.isOpen());
    }
    GStatBuf st;
    for (const char* suffix : {"", "-wal"})
        if (g_stat((bench.store.path() + suffix).c_str(), &st) == 0)
            state.counters[std::string("MB") + suffix] = static_cast<double>(st.st_size) / 1e6;
}
BENCHMARK(BM_OpenFullStore)->Unit(benchmark::kMillisecond);

// Small commits, as drafts and update answers make them, with the worker's
// checkpoints running between them (their ends are heard on the main loop,
// outside the timing): a commit that has to start the log afresh syncs its
// header, unless the worker already did.
void BM_CommitsWithCheckpoints(benchmark::State& state) {
    BenchStore bench;
    bench.store.replaceList(korvel::StoreKind::chats, chatRows(1, 2000, 0));
    std::vector<double> ms;
    int iteration = 0;
    for (auto _ : state) {
        const int version = ++iteration;
        const auto rows = chatRows(1 + (version * 20) % 2000, 20, version);
        auto start = std::chrono::steady_clock::now();
        bool ok = bench.store.upsertRows(korvel::StoreKind::chats, rows);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!ok) state.SkipWithError("write failed");
        state.PauseTiming();
        runQueued();
        state.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_CommitsWithCheckpoints)->Iterations(5000)->Unit(benchmark::kMillisecond);

// The damage check of a start's store (10,000 chats, 50 chats of 300
// messages): on the main loop (argument 0) or on the worker (1), where the
// main loop only starts it and hears the outcome. main_ms is main-loop time.
void BM_IntegrityCheck(benchmark::State& state) {
    BenchStore bench;
    bench.store.replaceList(korvel::StoreKind::chats, chatRows(1, 10000, 0));
    for (int chat = 1; chat <= 50; ++chat) {
        std::vector<korvel::StoredRow> rows;
        for (int id = 1; id <= 300; ++id)
            rows.push_back(
                {id, id, R"({"id":)" + std::to_string(id) + R"(,"text":")" + std::string(150, 'm') + R"("})"});
        bench.store.putMessages(chat, rows);
    }
    runQueued();
    const bool worker = state.range(0) != 0;
    double mainMs = 0, wallMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!worker) {
            bench.store.checkIntegrity();
            const double spent =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            mainMs += spent;
            wallMs += spent;
            continue;
        }
        bool done = false;
        bench.store.checkIntegrityInBackground([&](bool) { done = true; });
        mainMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Waiting is not main-loop time: only the turns that dispatch something count.
        while (!done) {
            if (!g_main_context_pending(nullptr)) {
                g_usleep(200);
                continue;
            }
            auto turn = std::chrono::steady_clock::now();
            g_main_context_iteration(nullptr, FALSE);
            mainMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - turn).count();
        }
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["main_ms"] = mainMs / static_cast<double>(state.iterations());
    state.counters["until_heard_ms"] = wallMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IntegrityCheck)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

// What a first frame reads from a store of 10,000 chats: one screen of rows.
void BM_ReadFirstChatRows(benchmark::State& state) {
    BenchStore bench;
    bench.store.replaceList(korvel::StoreKind::chats, chatRows(1, 10000, 0));
    for (auto _ : state) benchmark::DoNotOptimize(bench.store.rows(korvel::StoreKind::chats, 0, 20));
}
BENCHMARK(BM_ReadFirstChatRows)->Unit(benchmark::kMicrosecond);

}  // namespace
