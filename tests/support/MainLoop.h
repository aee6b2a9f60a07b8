#pragma once

#include <gtest/gtest.h>
#include <glib.h>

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

// Lets pending main-loop work run for the given time.
void iterateFor(unsigned ms);

}  // namespace korvel::test
