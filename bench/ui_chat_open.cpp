// A chat with 5,000 cached messages: how long the conversation takes to show
// its first frame with the newest message at the bottom, how many rows it
// builds for that, and the memory per cached message (store and screen).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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

void fillStore(int count) {
    bench::storeGroupChat(chatId);
    auto& messages = MessageManager::instance();
    for (int i = 0; i < count; ++i) {
        // Twelve messages an hour, so the list has day labels every 288 messages.
        J message = {{"id", 100000 + i},
                     {"text", "Tour " + std::to_string(i % 40) + " ist heute " +
                                  (i % 3 ? "fertig." : "verspätet, bitte Rampe 3 nehmen.")},
                     {"senderID", i % 3 == 0 ? 5 : 11 + i % 2},
                     {"sentTimestamp", 1700000000 - std::int64_t(count - i) * 300}};
        messages.parseMessage(chatId, message);
    }
}

void BM_ChatOpen(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const double beforeStore = bench::residentBytes();
    fillStore(count);
    MessageManager::instance().getAllMessagesOrdered(chatId);
    const double storeBytes = bench::residentBytes() - beforeStore;
    bench::HostWindow host;
    std::size_t rows = 0;
    double screenBytes = 0;
    for (auto _ : state) {
        const double before = bench::residentBytes();
        double seconds = 0;
        auto screen = bench::openChatToFirstFrame(host, chatId, /*untilIdle=*/false, seconds);
        state.SetIterationTime(seconds);
        rows = screen->messageList().rowsBuilt();
        screenBytes = std::max(screenBytes, bench::residentBytes() - before);  // the first opening grows the heap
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
    return bench::runUiBenchmarks(argc, argv);
}
