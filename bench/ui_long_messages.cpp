// Opening a chat whose one message is hostile to text layout: a single word of
// 20,000 or 1,000,000 characters, 100 KB of ordinary words, 2,800 family
// emoji joined without a space. The time is from creating the conversation
// screen to its first frame, all of it on the main loop.
#include <algorithm>
#include <chrono>
#include <ctime>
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
#include "Views/ChatItemView.h"

using namespace korvel;
using bench::iterate;
using J = nlohmann::json;

namespace {

constexpr std::int64_t chatId = 700;

// CPU time of the calling thread (the main loop's), in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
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

// The bubble under `root` that shows "Show more"; none without one.
ChatItemView* collapsedBubble(Gtk::Widget& root) {
    if (auto* bubble = dynamic_cast<ChatItemView*>(&root); bubble && bubble->showMoreButton()) return bubble;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root))
        for (Gtk::Widget* child : container->get_children())
            if (ChatItemView* found = collapsedBubble(*child)) return found;
    return nullptr;
}

// "Show more" pressed until the whole text shows (at most 30 steps, the
// 1,000,000 character word would take 500): each step's time runs from the
// press until its frame is drawn and nothing is left pending, all main-loop time.
void BM_LongMessageShowMore(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kindName(kind));
    fillStore(kind);
    MessageManager::instance().getAllMessagesOrdered(chatId);
    bench::HostWindow host;
    std::vector<double> steps, cpuSteps;
    double rssBefore = 0, rssAfter = 0;
    for (auto _ : state) {
        double opening = 0;
        auto screen = bench::openChatToFirstFrame(host, chatId, /*untilIdle=*/true, opening);
        rssBefore = bench::residentBytes();
        ChatItemView* bubble = collapsedBubble(*screen);
        if (!bubble) {
            state.SkipWithError("no collapsed message");
            break;
        }
        double total = 0;
        for (int step = 0; step < 30 && bubble->showMoreButton()->get_visible(); ++step) {
            auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            bool drawn = false;
            auto watch = screen->messageList().signal_draw().connect(
                [&](const Cairo::RefPtr<Cairo::Context>&) {
                    drawn = true;
                    return false;
                },
                true);
            bubble->showMoreButton()->clicked();
            bench::iterate([&] { return drawn; });
            bench::iterate([] { return !g_main_context_pending(nullptr); });
            watch.disconnect();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            steps.push_back(ms);
            cpuSteps.push_back(threadCpuMs() - cpuStart);
            total += ms;
        }
        rssAfter = bench::residentBytes();
        state.SetIterationTime(total / 1000);
        host.window.remove();
        screen.reset();
        bench::iterate([] { return !g_main_context_pending(nullptr); });
    }
    if (steps.empty()) return;
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    state.counters["steps"] = static_cast<double>(steps.size()) / static_cast<double>(state.iterations());
    state.counters["step_median_ms"] = sorted[sorted.size() / 2];
    state.counters["step_max_ms"] = sorted.back();
    // The machine is shared: the main thread's own CPU time is the steadier figure.
    std::sort(cpuSteps.begin(), cpuSteps.end());
    state.counters["cpu_median_ms"] = cpuSteps[cpuSteps.size() / 2];
    state.counters["cpu_max_ms"] = cpuSteps.back();
    state.counters["rss_growth_MB"] = (rssAfter - rssBefore) / 1e6;
}
BENCHMARK(BM_LongMessageShowMore)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return bench::runUiBenchmarks(argc, argv);
}
