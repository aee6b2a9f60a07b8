// The two panes: the next chat opened beside the list (Alt+Down) against the
// same chat opened in one column, each to the first frame of a conversation
// with 500 cached messages; and crossing the breakpoint with a conversation
// open, which builds no page. CPU time of this process (Xvfb draws apart),
// medians over the iterations.
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/MessageManager.h"
#include "ViewControllers/ChatListViewController.h"
#include "ViewControllers/ChatViewController.h"
#include "Views/ChatMessageList.h"
#include "Views/PageStack.h"

using namespace korvel;
using bench::iterate;
using J = nlohmann::json;

namespace {

constexpr std::int64_t firstChat = 700;
constexpr int chatCount = 4;
constexpr int messagesPerChat = 500;

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Four group chats of three, each with 500 messages in the store.
void fillStore() {
    bench::storeGroupChat(firstChat);
    auto& chats = ChatManager::instance();
    auto& messages = MessageManager::instance();
    for (int c = 0; c < chatCount; ++c) {
        const std::int64_t chatId = firstChat + c;
        if (c > 0) {
            J chat = {{"id", chatId},
                      {"type", 1},
                      {"name", "Disposition " + std::to_string(c)},
                      {"members",
                       {{{"user", {{"id", 5}, {"displayName", "Me"}}}},
                        {{"user", {{"id", 11}, {"displayName", "Anna Schmidt"}}}},
                        {{"user", {{"id", 12}, {"displayName", "Ben Krüger"}}}}}},
                      {"chatSortTimestamp", 1700000000 - c}};
            chats.parseChat(chat);
        }
        for (int i = 0; i < messagesPerChat; ++i) {
            J message = {{"id", 100000 * (c + 1) + i},
                         {"text", "Tour " + std::to_string(i % 40) + " ist heute " +
                                      (i % 3 ? "fertig." : "verspätet, bitte Rampe 3 nehmen.")},
                         {"senderID", i % 3 == 0 ? 5 : 11 + i % 2},
                         {"sentTimestamp", 1700000000 - std::int64_t(messagesPerChat - i) * 300}};
            messages.parseMessage(chatId, message);
        }
        messages.getAllMessagesOrdered(chatId);
    }
}

// The window's navigation with the real chat list at its root, in a window
// of the given size, laid out and drawn.
struct Panes {
    Gtk::Window window;
    PageStack* stack = nullptr;
    Panes(int width, int height) {
        window.set_default_size(width, height);
        stack = Gtk::manage(new PageStack(std::make_unique<ChatListViewController>()));
        window.add(*stack);
        stack->show();
        window.show();
        iterate([&] { return stack->get_allocated_width() == width && !g_main_context_pending(nullptr); });
    }
    ~Panes() {
        window.remove();
        iterate([] { return !g_main_context_pending(nullptr); });
    }
};

// Runs the loop until `widget` has drawn a frame after `ready` held.
void untilDrawn(Gtk::Widget& widget, const std::function<bool()>& ready = {}) {
    bool drawn = false;
    auto connection = widget.signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
            drawn = !ready || ready();
            return false;
        },
        true);
    widget.queue_draw();
    iterate([&] { return drawn; });
    connection.disconnect();
}

// Opens `chatId` as the list does (beside it in two panes, a push in one
// column) and runs to the conversation's first frame; the CPU time it took.
double openToFirstFrame(PageStack& stack, std::int64_t chatId, std::size_t* rowsBuilt = nullptr,
                        bool inPlaceOfTop = false) {
    const double start = cpuMs();
    auto page = std::make_unique<ChatViewController>(chatId, ChatManager::instance().getById(chatId));
    ChatViewController* screen = page.get();
    // Alt+Down in one column: the next chat in place of the open one.
    if (inPlaceOfTop)
        stack.replaceTop(std::move(page));
    else
        stack.open(std::move(page));
    untilDrawn(screen->messageList());
    const double used = cpuMs() - start;
    if (rowsBuilt) *rowsBuilt = screen->messageList().rowsBuilt();
    return used;
}

// Alt+Down: the next chat takes the place of the open one, beside the list
// at 1280 x 800, and in one column at 480 x 720 for comparison.
void BM_NextChat(benchmark::State& state) {
    fillStore();
    const bool beside = state.range(0) == 1280;
    Panes panes(beside ? 1280 : 480, beside ? 800 : 720);
    if (panes.stack->sideBySide() != beside) state.SkipWithError("not the layout of this width");
    openToFirstFrame(*panes.stack, firstChat);
    iterate([] { return !g_main_context_pending(nullptr); });
    std::vector<double> cpu;
    std::size_t rows = 0;
    int next = 1;
    for (auto _ : state) {
        cpu.push_back(openToFirstFrame(*panes.stack, firstChat + next, &rows, /*inPlaceOfTop=*/!beside));
        next = (next + 1) % chatCount;
        state.PauseTiming();
        iterate([] { return !g_main_context_pending(nullptr); });
        state.ResumeTiming();
    }
    if (panes.stack->depth() != 2) state.SkipWithError("the open chat was not replaced");
    state.counters["cpuMsMedian"] = median(cpu);
    state.counters["rowsBuilt"] = double(rows);
}
BENCHMARK(BM_NextChat)->Arg(1280)->Arg(480)->Unit(benchmark::kMillisecond)->Iterations(21);

// The same chats opened from the list in one column, and closed again: at
// the first start's 480 x 720 through the page stack, and, as one column
// filled a window of the two panes' size before, alone in a 1280 x 800 one
// (a frame of that size costs more to draw whatever it shows).
void BM_ChatOpenedInOneColumn(benchmark::State& state) {
    fillStore();
    const bool wide = state.range(0) == 1280;
    std::unique_ptr<Panes> panes;
    std::unique_ptr<bench::HostWindow> host;
    if (wide) {
        host = std::make_unique<bench::HostWindow>();
        host->window.resize(1280, 800);
        iterate([&] { return host->window.get_width() == 1280 && !g_main_context_pending(nullptr); });
    } else {
        panes = std::make_unique<Panes>(480, 720);
        if (panes->stack->sideBySide()) state.SkipWithError("side by side at 480");
    }
    std::vector<double> cpu;
    std::size_t rows = 0;
    int next = 1;
    for (auto _ : state) {
        if (wide) {
            double seconds = 0;
            const double start = cpuMs();
            auto screen = bench::openChatToFirstFrame(*host, firstChat + next, /*untilIdle=*/false, seconds);
            cpu.push_back(cpuMs() - start);
            rows = screen->messageList().rowsBuilt();
            state.PauseTiming();
            host->window.remove();
            screen.reset();
        } else {
            cpu.push_back(openToFirstFrame(*panes->stack, firstChat + next, &rows));
            state.PauseTiming();
            panes->stack->pop();
        }
        next = (next + 1) % chatCount;
        iterate([] { return !g_main_context_pending(nullptr); });
        state.ResumeTiming();
    }
    state.counters["cpuMsMedian"] = median(cpu);
    state.counters["rowsBuilt"] = double(rows);
}
BENCHMARK(BM_ChatOpenedInOneColumn)->Arg(480)->Arg(1280)->Unit(benchmark::kMillisecond)->Iterations(21);

// A conversation open beside the list; the window narrowed to one column and
// widened again, each to its next drawn frame. The page stays the same one.
void BM_CrossingTheBreakpoint(benchmark::State& state) {
    fillStore();
    Panes panes(1280, 800);
    openToFirstFrame(*panes.stack, firstChat);
    iterate([] { return !g_main_context_pending(nullptr); });
    auto* screen = dynamic_cast<ChatViewController*>(panes.stack->top());
    if (!screen) {
        state.SkipWithError("no conversation");
        return;
    }
    screen->scrollHistoryPage(-1);
    iterate([] { return !g_main_context_pending(nullptr); });
    const std::size_t rowsBefore = screen->messageList().rowsBuilt();
    std::vector<double> fold, unfold;
    int pagesBuilt = 0;
    auto crossTo = [&](int width, int height) {
        const double start = cpuMs();
        panes.window.resize(width, height);
        untilDrawn(*screen, [&] { return screen->get_allocated_width() > 0 && panes.window.get_width() == width; });
        const double used = cpuMs() - start;
        if (panes.stack->top() != screen || panes.stack->depth() != 2) ++pagesBuilt;
        return used;
    };
    for (auto _ : state) {
        fold.push_back(crossTo(480, 720));
        if (panes.stack->sideBySide()) state.SkipWithError("still side by side at 480");
        unfold.push_back(crossTo(1280, 800));
        if (!panes.stack->sideBySide()) state.SkipWithError("not side by side at 1280");
    }
    state.counters["foldCpuMsMedian"] = median(fold);
    state.counters["unfoldCpuMsMedian"] = median(unfold);
    state.counters["pagesBuilt"] = pagesBuilt;
    state.counters["rowsBuiltOnTheWay"] = double(screen->messageList().rowsBuilt() - rowsBefore);
}
BENCHMARK(BM_CrossingTheBreakpoint)->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

int main(int argc, char** argv) {
    return bench::runUiBenchmarks(argc, argv);
}
