// Decoding and storing message answers: what a chat page or a paged-in history
// costs without the network, next to the raw JSON parse of the same bytes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "EntityManagers/MessageManager.h"

namespace {

constexpr std::int64_t chatId = 100;

// A messages answer as the service sends it: text of varied length, every
// tenth with a quote, every seventh with two files, every fifth with reactions.
std::string messagesAnswer(int count) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 1; i <= count; ++i) {
        std::int64_t id = 1000000 + i * 10;
        std::string text = "Message " + std::to_string(i) + ": see https://example.org/item/" + std::to_string(i);
        for (int k = 0; k < i % 5; ++k) text += " and a few more words to make it longer";
        nlohmann::json m = {{"id", id},
                            {"conversationID", chatId},
                            {"text", text},
                            {"senderID", 100 + i % 30},
                            {"sentTimestamp", 1700000000 + i * 60},
                            {"status", "old"}};
        if (i % 10 == 0)
            m["quotedMessage"] = {{"id", id - 50},
                                  {"text", "The quoted text"},
                                  {"senderID", 101},
                                  {"sentTimestamp", 1700000000 + i * 60 - 300}};
        if (i % 7 == 0)
            m["attachments"] = {{{"fileHash", "a1b2c3"}, {"filename", "plan.pdf"}, {"fileType", 1}},
                                {{"fileHash", "d4e5f6"},
                                 {"filename", "photo.png"},
                                 {"thumbnailURL", "https://h/media/x/t.png"},
                                 {"imageURL", "https://h/media/x/i.png"}}};
        if (i % 5 == 0)
            m["replies"] = {{{"id", id + 1},
                             {"replyToID", id},
                             {"text", "👍"},
                             {"senderID", 102},
                             {"sentTimestamp", 1700000000 + i * 60 + 5}}};
        list.push_back(std::move(m));
    }
    return nlohmann::json{{"status", {{"code", 0}}}, {"requestTimestamp", 1700000000}, {"messages", list}}.dump();
}

void BM_DecodeAndStoreMessages(benchmark::State& state) {
    const std::string text = messagesAnswer(static_cast<int>(state.range(0)));
    auto& messages = korvel::MessageManager::instance();
    for (auto _ : state) {
        messages.clearAll();
        auto parsed = nlohmann::json::parse(text);
        for (const auto& item : parsed["messages"]) messages.parseMessage(chatId, item);
        benchmark::DoNotOptimize(messages.getMessage(chatId, 1000010));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["answerKiB"] = static_cast<double>(text.size()) / 1024;
}
BENCHMARK(BM_DecodeAndStoreMessages)->Arg(20)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_RawJsonParseMessages(benchmark::State& state) {
    const std::string text = messagesAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RawJsonParseMessages)->Arg(20)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The chat view's order after a fetch: sorted afresh from the stored messages.
void BM_MessageDisplayOrder(benchmark::State& state) {
    const std::string text = messagesAnswer(static_cast<int>(state.range(0)));
    auto& messages = korvel::MessageManager::instance();
    auto parsed = nlohmann::json::parse(text);
    for (auto _ : state) {
        state.PauseTiming();
        messages.clearAll();  // as after a fetch: no cached order
        for (const auto& item : parsed["messages"]) messages.parseMessage(chatId, item);
        state.ResumeTiming();
        benchmark::DoNotOptimize(messages.getAllMessagesOrdered(chatId).size());
    }
}
BENCHMARK(BM_MessageDisplayOrder)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
