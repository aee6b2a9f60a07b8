// Decoding and storing chat-list answers: the cost of a full or update fetch
// without the network. Reports JSON bytes per second next to the raw parse.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "EntityManagers/ChatManager.h"
#include "EntityManagers/UserManager.h"

namespace {

std::string chatListAnswer(int chats) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 1; i <= chats; ++i) {
        nlohmann::json members = nlohmann::json::array();
        for (int u : {1, 100 + i % 50, 200 + i % 7})
            members.push_back({{"user",
                                {{"id", u},
                                 {"displayName", "User " + std::to_string(u)},
                                 {"imageURL", "https://h/a/" + std::to_string(u) + ".png"},
                                 {"lastOnlineTimestamp", 1700000000}}}});
        list.push_back({{"id", i},
                        {"type", i % 3 == 0 ? 1 : 2},
                        {"name", i % 3 == 0 ? "Group " + std::to_string(i) : ""},
                        {"unreadNotificationsCount", i % 4},
                        {"members", members},
                        {"chatSortTimestamp", 1700000000 + i},
                        {"lastMessageTimestamp", 1700000000 + i},
                        {"lastMessage",
                         {{"id", i * 10},
                          {"text", "Hello there, message number " + std::to_string(i)},
                          {"senderID", 100 + i % 50},
                          {"sentTimestamp", 1700000000 + i},
                          {"status", "old"}}}});
    }
    return nlohmann::json{{"status", {{"code", 0}}}, {"requestTimestamp", 1700000000}, {"conversations", list}}.dump();
}

void BM_DecodeAndStoreChats(benchmark::State& state) {
    const std::string text = chatListAnswer(static_cast<int>(state.range(0)));
    auto& users = korvel::UserManager::instance();
    users.setOwnUser(users.parseUser(nlohmann::json{{"id", 1}, {"displayName", "Me"}}));
    auto& chats = korvel::ChatManager::instance();
    for (auto _ : state) {
        // Emptying the store makes each pass insert afresh instead of updating; this cost is timed
        // too.
        chats.clearAll();
        // Parsing is inside the loop, so this figure includes what BM_RawJsonParse measures alone.
        auto parsed = nlohmann::json::parse(text);
        for (const auto& item : parsed["conversations"]) chats.parseChat(item);
        benchmark::DoNotOptimize(chats.getItemCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["chats"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_DecodeAndStoreChats)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RawJsonParse(benchmark::State& state) {
    const std::string text = chatListAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RawJsonParse)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ChatDisplayOrder(benchmark::State& state) {
    auto& chats = korvel::ChatManager::instance();
    for (auto _ : state) benchmark::DoNotOptimize(chats.updateOrderedEntities());
}
// Benchmarks run in registration order, so this stays below BM_DecodeAndStoreChats, whose chats it
// sorts.
BENCHMARK(BM_ChatDisplayOrder)->Unit(benchmark::kMillisecond);

}  // namespace
