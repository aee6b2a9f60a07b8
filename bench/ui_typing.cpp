// Typing into a 2,000 character draft in the composer of an open group chat,
// spell checking on (en_US): the keys of bench/TypingDriver.h, at the draft's
// end, 30 a second. bench_typing_floor does the same in a plain GtkTextView
// with gspell; bench/typing.sh runs the two in turn.
#include "BenchSupport.h"
#include "TypingDriver.h"
#include "Views/ChatComposer.h"
#include "Views/ComposerSpelling.h"

using namespace korvel;

namespace {

constexpr std::int64_t chatId = 710;

void BM_TypingIntoDraft(benchmark::State& state) {
    bench::storeGroupChat(chatId);
    // A page of history above the composer, as an open chat has.
    for (int i = 0; i < 40; ++i)
        MessageManager::instance().parseMessage(chatId,
                                                nlohmann::json{{"id", 1 + i},
                                                               {"text", "Tour " + std::to_string(i) + " ist fertig"},
                                                               {"senderID", i % 2 ? 11 : 12},
                                                               {"sentTimestamp", 1699990000 + i * 600}});
    bench::HostWindow host;
    typing::Figures figures;
    for (auto _ : state) {
        double opening = 0;
        auto screen = bench::openChatToFirstFrame(host, chatId, /*untilIdle=*/true, opening);
        screen->spelling().setLanguage("en_US");
        screen->composer().setText(typing::draft());
        Gtk::TextView& field = screen->composer().textField();
        gtk_window_present(host.window.gobj());
        field.grab_focus();
        typing::runFor(500);
        typing::settle(1000);
        const int keys = typing::keysToType(200);
        if (keys > 0) figures = typing::type(GTK_WIDGET(field.gobj()), keys);
        state.SetIterationTime(double(keys) / 30.0);
        host.window.remove();
        screen.reset();
        bench::iterate([] { return !g_main_context_pending(nullptr); });
    }
    if (figures.keys == 0) return;
    figures.print("korvel composer");
    state.counters["cpu_per_key_ms"] = figures.cpuPerKeyMs;
    state.counters["key_to_frame_median_ms"] = figures.keyToFrameMedianMs;
    state.counters["key_to_frame_max_ms"] = figures.keyToFrameMaxMs;
}
BENCHMARK(BM_TypingIntoDraft)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return bench::runUiBenchmarks(argc, argv);
}
