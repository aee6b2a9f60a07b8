#pragma once

// Typing into a text view through key events, alike for korvel's composer
// (bench_ui_typing) and for the plain GTK 3 floor (bench_typing_floor): a key
// press and release per character, put into GDK's event queue as the X
// server's would arrive, paced like a fast typist; the main loop handles them
// as any other key. Header-only and GTK's C API only, so the floor links
// nothing of korvel.

#include <gtk/gtk.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace typing {

// About `length` characters of ordinary English with a misspelling now and
// then, the draft the keys go into.
inline std::string draft(std::size_t length = 2000) {
    static const char* const sentences[] = {
        "The driver takes the north route today and should be back before three. ",
        "Please check the loading list for ramp four, the pallets are not labled yet. ",
        "We moved the meeting with the warehouse team to Thursday morning. ",
        "If the truck is late again, call the dispatcher and ask for a new slot. ",
        "The invoice for last week is attached, the second page has the details. ",
    };
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i) text += sentences[i % 5];
    text.resize(length);
    return text;
}

// What is typed: words and spaces, one of them misspelled.
inline const char* typedText() {
    return "the parcel for tour fourteen is redy and waits at the gate ";
}

inline double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

inline double nowMs() {
    return double(g_get_monotonic_time()) / 1e3;
}

// A key press and its release for `keyval`, into GDK's queue for the window of
// `widget`'s toplevel.
inline void putKey(GtkWidget* widget, guint keyval) {
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    GdkDisplay* display = gdk_window_get_display(window);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* entries = nullptr;
    gint count = 0;
    guint16 keycode = 0;
    guint8 group = 0;
    bool shifted = false;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &entries, &count) && count > 0) {
        keycode = guint16(entries[0].keycode);
        group = guint8(entries[0].group);
        shifted = entries[0].level == 1;
    }
    g_free(entries);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = FALSE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = shifted ? GDK_SHIFT_MASK : 0;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        event->key.group = group;
        gdk_event_set_device(event, keyboard);
        gdk_event_put(event);
        gdk_event_free(event);
    }
}

// Runs the main loop until nothing is pending or `ms` have passed.
inline void settle(double ms) {
    const double until = nowMs() + ms;
    while (nowMs() < until && g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Runs the main loop for `ms`, whatever it has to do.
inline void runFor(double ms) {
    bool done = false;
    g_timeout_add(
        guint(ms),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &done);
    while (!done) g_main_context_iteration(nullptr, TRUE);
}

struct Figures {
    int keys = 0;
    double cpuPerKeyMs = 0;
    // From the key's event put into the queue to the end of the first frame
    // painted with its character.
    double keyToFrameMedianMs = 0;
    double keyToFrameMaxMs = 0;
    double framesPerKey = 0;
    // From the key's event to its character in the buffer.
    double keyToTextMedianMs = 0;
    void print(const char* what) const {
        std::printf(
            "%s: keys=%d cpu_per_key_ms=%.3f key_to_frame_median_ms=%.3f key_to_frame_max_ms=%.3f "
            "frames_per_key=%.2f key_to_text_median_ms=%.3f\n",
            what, keys, cpuPerKeyMs, keyToFrameMedianMs, keyToFrameMaxMs, framesPerKey, keyToTextMedianMs);
        std::fflush(stdout);
    }
};

// Types `keys` characters of typedText() into `field` (a focused GtkTextView
// in a shown window), `perSecond` of them a second. CPU is the whole
// process's from the first key to the frame of the last.
inline Figures type(GtkWidget* field, int keys, int perSecond = 30) {
    struct State {
        std::deque<double> waiting;   // sent, not yet in the buffer
        std::deque<double> inserted;  // in the buffer, not yet painted
        std::vector<double> frames;
        std::vector<double> texts;
        int painted = 0;
    } state;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
    auto onInsert = +[](GtkTextBuffer*, GtkTextIter*, gchar*, gint, gpointer data) {
        auto* s = static_cast<State*>(data);
        if (s->waiting.empty()) return;
        s->texts.push_back(nowMs() - s->waiting.front());
        s->inserted.push_back(s->waiting.front());
        s->waiting.pop_front();
    };
    auto onPainted = +[](GdkFrameClock*, gpointer data) {
        auto* s = static_cast<State*>(data);
        const double now = nowMs();
        ++s->painted;
        for (double sent : s->inserted) s->frames.push_back(now - sent);
        s->inserted.clear();
    };
    gulong insertHandler = g_signal_connect_after(buffer, "insert-text", G_CALLBACK(onInsert), &state);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(gtk_widget_get_toplevel(field));
    gulong paintHandler = g_signal_connect_after(clock, "after-paint", G_CALLBACK(onPainted), &state);

    const char* text = typedText();
    const std::size_t textLength = std::char_traits<char>::length(text);
    const double interval = 1000.0 / perSecond;
    const double cpuStart = processCpuMs();
    double due = nowMs();
    for (int i = 0; i < keys; ++i) {
        // The gaps vary by ±25 %, the same for every program: a key a steady
        // multiple of the frame interval after the last would always meet the
        // frame clock at one phase, and the wait for the next frame that
        // phase gives would decide the key-to-frame figure.
        const double spread = double((i * 40503u) % 1000u) / 1000.0;
        due += interval * (0.75 + 0.5 * spread);
        // Wait for the key's moment, doing whatever the loop has to do meanwhile.
        while (nowMs() < due) {
            if (!g_main_context_pending(nullptr)) {
                const double left = due - nowMs();
                if (left > 1) {
                    runFor(std::min(left, interval));
                    continue;
                }
            }
            g_main_context_iteration(nullptr, FALSE);
        }
        const char c = text[std::size_t(i) % textLength];
        state.waiting.push_back(nowMs());
        putKey(field, c == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(gunichar(c)));
    }
    for (int spins = 0; spins < 1000000 && (!state.waiting.empty() || !state.inserted.empty()); ++spins)
        g_main_context_iteration(nullptr, TRUE);
    const double cpu = processCpuMs() - cpuStart;
    g_signal_handler_disconnect(buffer, insertHandler);
    g_signal_handler_disconnect(clock, paintHandler);

    Figures figures;
    figures.keys = int(state.frames.size());
    if (state.frames.size() != std::size_t(keys))
        std::fprintf(stderr, "typed %d keys, %zu reached the text\n", keys, state.frames.size());
    if (state.frames.empty()) return figures;
    figures.cpuPerKeyMs = cpu / double(keys);
    figures.framesPerKey = double(state.painted) / double(keys);
    std::sort(state.frames.begin(), state.frames.end());
    figures.keyToFrameMedianMs = state.frames[state.frames.size() / 2];
    figures.keyToFrameMaxMs = state.frames.back();
    std::sort(state.texts.begin(), state.texts.end());
    figures.keyToTextMedianMs = state.texts[state.texts.size() / 2];
    return figures;
}

// How many keys to type: KORVEL_BENCH_KEYS, else `fallback` (0 sets up
// without typing, the baseline of a system-call count).
inline int keysToType(int fallback) {
    const char* keys = g_getenv("KORVEL_BENCH_KEYS");
    return keys ? std::atoi(keys) : fallback;
}

}  // namespace typing
