#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

#include "Core/Task.h"

namespace korvel::test {

// Iterates the default main context until `done` holds or the watchdog fires.
// Returns false on timeout.
bool iterateUntil(const std::function<bool()>& done, unsigned timeoutMs = 20000);

// Runs the main loop until the task finishes and returns its result; fails the
// test (and throws) when it does not finish in time.
template <class T>
T runTask(Task<T> task, unsigned timeoutMs = 20000) {
    bool finished = iterateUntil([&] { return task.done(); }, timeoutMs);
    if (!finished) {
        ADD_FAILURE() << "task did not finish within " << timeoutMs << " ms";
        throw std::runtime_error("task timed out");
    }
    return task.result();
}

// Lets pending main-loop work run for the given time. Only for what must not
// happen, where no later event can show that it would have happened by now.
void iterateFor(unsigned ms);

// Runs every callback that is ready or queued now (idles, timeouts already
// due, arrived events and the idles they queue in turn) until only later work
// is left. Answers still on their way are not waited for.
void drainPending(unsigned timeoutMs = 20000);

// Waits until `widget` is on screen as laid out: the main loop ran out of
// ready work, and then `widget`'s window painted a frame in which no widget of
// that window was given a size and no scroll adjustment moved, with `widget`
// mapped and the window mapped by the window system. One painted frame is not
// enough: GDK paces frames, so the next one may still be due when the test
// gets here; rows made from a frame's layout are laid out only in the next;
// the theme's transitions (a focus ring, a hover) and animated scrolling go on
// for a few frames. `paint`, when given, runs within that frame, right after
// the window's own drawing. Fails the test when the window does not settle in
// time.
bool waitForPaint(GtkWidget* widget, const std::function<void()>& paint = {}, unsigned timeoutMs = 20000);

}  // namespace korvel::test
