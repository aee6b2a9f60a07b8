// How the conversation holds up as it grows: scrolling back 450 wheel steps
// at 30 a second from the newest end of a chat of 5,000 cached messages (the
// same probe as bench_listbox_floor, its floor); bursts of 200 messages
// arriving in the open chat; 30 chats of 1,200 messages opened, scrolled back
// and closed. `KORVEL_BENCH_STEPS` changes the number of wheel steps.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Service/NotifierManager.h"
#include "WheelProbe.h"

using namespace korvel;
using bench::iterate;
using J = nlohmann::json;

namespace {

constexpr std::int64_t chatId = 700;

J messageJson(std::int64_t chat, int i, int count) {
    // Twelve messages an hour, so the list has day labels every 288 messages.
    return J{{"id", chat * 100000 + i},
             {"text", "Tour " + std::to_string(i % 40) + " ist heute " +
                          (i % 3 ? "fertig." : "verspätet, bitte Rampe 3 nehmen.")},
             {"senderID", i % 3 == 0 ? 5 : 11 + i % 2},
             {"sentTimestamp", 1700000000 - std::int64_t(count - i) * 300}};
}

void fillChat(std::int64_t chat, int count) {
    auto& messages = MessageManager::instance();
    for (int i = 0; i < count; ++i) messages.parseMessage(chat, messageJson(chat, i, count));
    messages.getAllMessagesOrdered(chat);
}

GtkWidget* scrollerOf(ChatViewController& screen) {
    return GTK_WIDGET(screen.messageList().gobj());
}

void BM_ScrollBack(benchmark::State& state) {
    const char* stepsEnv = std::getenv("KORVEL_BENCH_STEPS");
    const int steps = stepsEnv ? std::atoi(stepsEnv) : 450;
    bench::storeGroupChat(chatId);
    fillChat(chatId, 5000);
    bench::HostWindow host;
    wheelprobe::WheelRun run;
    for (auto _ : state) {
        double seconds = 0;
        auto screen = bench::openChatToFirstFrame(host, chatId, /*untilIdle=*/true, seconds);
        run = wheelprobe::scrollBack(scrollerOf(*screen), steps, 30);
        wheelprobe::print("korvel", run);
        host.window.remove();
        screen.reset();
        iterate([] { return !g_main_context_pending(nullptr); });
    }
    state.counters["cpuMsPerStep"] = run.cpuMsPerStep;
    state.counters["firstThirdMs"] = run.firstThirdCpuMs;
    state.counters["lastThirdMs"] = run.lastThirdCpuMs;
    state.counters["worstStepMs"] = run.worstStepMs;
    state.counters["stepsOver16"] = run.stepsOver16;
    state.counters["residentGrowthMB"] = run.residentEndMb - run.residentStartMb;
}
BENCHMARK(BM_ScrollBack)->Iterations(1)->Unit(benchmark::kMillisecond);

// Messages arriving in the open chat at the newest end, as a fetch answer
// files them: `perAnswer` at a time, 200 in 3 s; five bursts one after the other.
void BM_Burst(benchmark::State& state) {
    const int perAnswer = static_cast<int>(state.range(0));
    bench::storeGroupChat(chatId);
    fillChat(chatId, 1000);
    bench::HostWindow host;
    double seconds = 0;
    auto screen = bench::openChatToFirstFrame(host, chatId, /*untilIdle=*/true, seconds);
    wheelprobe::timePolls();
    wheelprobe::settle();
    int next = 1000;
    std::vector<double> stalls, cpuPerMessage;
    for (auto _ : state) {
        for (int burst = 0; burst < 5; ++burst) {
            const double cpuStart = wheelprobe::processCpuMs(), start = wheelprobe::nowMs();
            double longest = 0;
            const int answers = 200 / perAnswer;
            for (int a = 0; a < answers; ++a) {
                std::vector<std::string> texts;
                for (int k = 0; k < perAnswer; ++k, ++next) texts.push_back(messageJson(chatId, next, 1000).dump());
                const double t = wheelprobe::nowMs();
                MessageManager::instance().addStoredMessages(chatId, texts);
                NotifierManager::instance().notifyListeners(NotifierEvent::chatMessagesUpdated);
                longest = std::max(longest, wheelprobe::nowMs() - t);
                wheelprobe::runUntil(start + 3000.0 * (a + 1) / answers, longest);
            }
            wheelprobe::runUntil(wheelprobe::nowMs() + 500, longest);
            stalls.push_back(longest);
            cpuPerMessage.push_back((wheelprobe::processCpuMs() - cpuStart) / 200.0);
            std::printf("burst %d (%d per answer): longest stall %.1f ms, cpu per message %.2f ms, resident %.1f MB\n",
                        burst, perAnswer, longest, cpuPerMessage.back(), wheelprobe::residentMb());
        }
    }
    std::sort(stalls.begin(), stalls.end());
    std::sort(cpuPerMessage.begin(), cpuPerMessage.end());
    state.counters["stallMedianMs"] = stalls[stalls.size() / 2];
    state.counters["stallMaxMs"] = stalls.back();
    state.counters["cpuMsPerMessage"] = cpuPerMessage[cpuPerMessage.size() / 2];
    host.window.remove();
    screen.reset();
    iterate([] { return !g_main_context_pending(nullptr); });
}
BENCHMARK(BM_Burst)->Arg(1)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// Scrolls to the oldest end until the list has nothing older to show.
void scrollToOldest(ChatViewController& screen) {
    auto adjustment = screen.messageList().get_vadjustment();
    double lastUpper = -1;
    for (int i = 0; i < 2000; ++i) {
        adjustment->set_value(0);
        double longest = 0;
        wheelprobe::runUntil(wheelprobe::nowMs() + 5, longest);
        iterate([] { return !g_main_context_pending(nullptr); });
        if (adjustment->get_value() <= 0 && adjustment->get_upper() == lastUpper) break;
        lastUpper = adjustment->get_upper();
    }
}

void BM_ThirtyChats(benchmark::State& state) {
    bench::storeGroupChat(chatId);
    for (int c = 0; c < 30; ++c) fillChat(chatId + c + 1, 1200);
    // The chats' pages are all in the store: only the screens come and go.
    bench::HostWindow host;
    wheelprobe::settle();
    double start = 0, end = 0;
    for (auto _ : state) {
        start = wheelprobe::residentMb();
        for (int c = 0; c < 30; ++c) {
            double seconds = 0;
            auto screen = bench::openChatToFirstFrame(host, chatId + c + 1, /*untilIdle=*/true, seconds);
            scrollToOldest(*screen);
            host.window.remove();
            screen.reset();
            wheelprobe::settle();
        }
        wheelprobe::settle();
        end = wheelprobe::residentMb();
        std::printf("30 chats of 1,200: resident %.1f -> %.1f MB\n", start, end);
    }
    state.counters["residentStartMB"] = start;
    state.counters["residentEndMB"] = end;
}
BENCHMARK(BM_ThirtyChats)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runUiBenchmarks(argc, argv);
}
