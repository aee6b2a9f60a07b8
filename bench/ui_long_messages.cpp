// Opening a chat whose one message is hostile to text layout: a single word of
// 20,000 or 1,000,000 characters, 100 KB of ordinary words, 2,800 family
// emoji joined without a space. The time is from creating the conversation
// screen to its first frame, all of it on the main loop.
#include <chrono>
#include <string>

#include "BenchSupport.h"
#include "Core/Assets.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Service/SettingsManager.h"
#include "ViewControllers/ChatViewController.h"
#include "ViewControllers/ReloadApplicationController.h"

using namespace korvel;
using bench::iterate;
using J = nlohmann::json;

namespace {

constexpr std::int64_t chatId = 700;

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
    bench::storeGroupChat(chatId);
    auto& messages = MessageManager::instance();
    messages.parseMessage(chatId,
                          J{{"id", 100000}, {"text", "Hallo"}, {"senderID", 11}, {"sentTimestamp", 1699990000}});
    messages.parseMessage(chatId,
                          J{{"id", 100001}, {"text", longText(kind)}, {"senderID", 12}, {"sentTimestamp", 1700000000}});
}

void BM_LongMessageChatOpen(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kindName(kind));
    fillStore(kind);
    MessageManager::instance().getAllMessagesOrdered(chatId);
    bench::HostWindow host;
    for (auto _ : state) {
        double seconds = 0;
        // Whatever is still queued after the first frame (layout, redraws) counts too.
        auto screen = bench::openChatToFirstFrame(host, chatId, /*untilIdle=*/true, seconds);
        state.SetIterationTime(seconds);
        host.window.remove();
        screen.reset();
        iterate([] { return !g_main_context_pending(nullptr); });
    }
}
BENCHMARK(BM_LongMessageChatOpen)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return bench::runUiBenchmarks(argc, argv);
}
