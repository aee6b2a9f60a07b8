#pragma once

// What the conversation probe and its plain GTK floor share, with nothing of
// korvel in it: the main loop's busy time per turn (its run time minus the
// time it waited in poll), wheel steps as the X server would deliver them,
// the process's CPU time and resident size.

#include <glib.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace wheelprobe {

inline double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// User and system time of every thread of the process.
inline double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

inline double residentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The default context's poll, timed: a turn's busy time is its length minus its wait.
inline double& polledMs() {
    static double total = 0;
    return total;
}
inline GPollFunc& originalPoll() {
    static GPollFunc poll = nullptr;
    return poll;
}
inline gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    const double start = nowMs();
    gint result = originalPoll()(fds, count, timeout);
    polledMs() += nowMs() - start;
    return result;
}
inline void timePolls() {
    if (originalPoll()) return;
    originalPoll() = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, timedPoll);
}

// Runs main-loop turns until `until` (steady clock, ms) and returns the busy
// time in them; `longest` takes the longest single turn.
inline double runUntil(double until, double& longest) {
    double busy = 0;
    while (nowMs() < until) {
        const double start = nowMs(), polled = polledMs();
        // A timeout wakes the poll at the deadline at the latest.
        bool fired = false;
        guint wake = g_timeout_add(
            std::max(1, int(until - start)),
            [](gpointer data) {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &fired);
        g_main_context_iteration(nullptr, TRUE);
        if (!fired) g_source_remove(wake);
        const double turn = (nowMs() - start) - (polledMs() - polled);
        busy += turn;
        longest = std::max(longest, turn);
    }
    return busy;
}

inline void settle() {
    double longest = 0;
    for (int i = 0; i < 200 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    runUntil(nowMs() + 300, longest);
}

// The viewport a scrolled window scrolls: wheel events go to its window.
inline GtkWidget* viewportOf(GtkWidget* scrolled) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(scrolled));
    return child && GTK_IS_VIEWPORT(child) ? child : scrolled;
}

// One notch of the wheel over the middle of `scrolled`, towards the top.
inline void wheelUp(GtkWidget* scrolled) {
    GtkWidget* target = viewportOf(scrolled);
    GdkWindow* window =
        GTK_IS_VIEWPORT(target) ? gtk_viewport_get_bin_window(GTK_VIEWPORT(target)) : gtk_widget_get_window(target);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(window));
    event->scroll.direction = GDK_SCROLL_UP;
    event->scroll.time = GDK_CURRENT_TIME;
    event->scroll.x = gtk_widget_get_allocated_width(scrolled) / 2.0;
    event->scroll.y = gtk_widget_get_allocated_height(scrolled) / 2.0;
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

struct WheelRun {
    int steps = 0;
    double cpuMsPerStep = 0;
    double firstThirdCpuMs = 0, lastThirdCpuMs = 0;  // per step
    double worstStepMs = 0;                          // busy time of the main loop between two steps
    int stepsOver16 = 0;
    double longestTurnMs = 0;
    double residentStartMb = 0, residentEndMb = 0;
};

// `steps` wheel notches at `perSecond`, the main loop running between them;
// `afterStep` runs after each (the floor adds its pages there).
inline WheelRun scrollBack(GtkWidget* scrolled, int steps, double perSecond,
                           const std::function<void()>& afterStep = {}) {
    timePolls();
    settle();
    WheelRun run;
    run.steps = steps;
    run.residentStartMb = residentMb();
    std::vector<double> cpu;
    const double interval = 1000.0 / perSecond;
    double next = nowMs();
    const double cpuStart = processCpuMs();
    for (int i = 0; i < steps; ++i) {
        const double cpuBefore = processCpuMs(), start = nowMs();
        wheelUp(scrolled);
        if (afterStep) afterStep();
        double handled = nowMs() - start;
        next += interval;
        double longest = handled;
        double busy = handled + runUntil(next, longest);
        run.longestTurnMs = std::max(run.longestTurnMs, longest);
        run.worstStepMs = std::max(run.worstStepMs, busy);
        if (busy > 16.7) ++run.stepsOver16;
        cpu.push_back(processCpuMs() - cpuBefore);
    }
    run.cpuMsPerStep = (processCpuMs() - cpuStart) / steps;
    const std::size_t third = cpu.size() / 3;
    for (std::size_t i = 0; i < third; ++i) {
        run.firstThirdCpuMs += cpu[i] / double(third);
        run.lastThirdCpuMs += cpu[cpu.size() - third + i] / double(third);
    }
    settle();
    run.residentEndMb = residentMb();
    return run;
}

inline void print(const char* name, const WheelRun& r) {
    std::printf(
        "%s: steps %d, cpu/step %.2f ms (first third %.2f, last third %.2f), worst step %.1f ms, steps over 16.7 ms "
        "%d, longest turn %.1f ms, resident %.1f -> %.1f MB\n",
        name, r.steps, r.cpuMsPerStep, r.firstThirdCpuMs, r.lastThirdCpuMs, r.worstStepMs, r.stepsOver16,
        r.longestTurnMs, r.residentStartMb, r.residentEndMb);
    std::fflush(stdout);
}

}  // namespace wheelprobe
