#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Async.h"
#include "Core/Task.h"
#include "support/MainLoop.h"

using namespace korvel;
using korvel::test::runTask;

namespace {

Task<int> immediate(int v) {
    co_return v;
}

Task<int> delayed(int v, unsigned ms, std::vector<int>* order) {
    co_await korvel::sleep(ms);
    if (order) order->push_back(v);
    co_return v;
}

Task<int> failing(unsigned ms) {
    co_await korvel::sleep(ms);
    throw std::runtime_error("failed");
}

TEST(Task, RunsEagerlyAndYieldsResult) {
    bool started = false;
    // The captures live in this closure, not in the coroutine frame, so it has a name and outlasts
    // the resume inside runTask.
    auto body = [&]() -> Task<void> {
        started = true;
        co_await nextLoopTurn();
    };
    Task<void> t = body();
    EXPECT_TRUE(started);  // started on call, before anyone awaits
    EXPECT_FALSE(t.done());
    runTask(std::move(t));
    EXPECT_EQ(runTask(immediate(3)), 3);
}

TEST(Task, WhenAllRunsConcurrentlyAndKeepsOrder) {
    std::vector<int> finished;
    std::vector<Task<int>> tasks;
    // The 10 ms task ends before this 60 ms one, so finished reads 2, 1, while the results keep
    // the order of the vector.
    tasks.push_back(delayed(1, 60, &finished));
    tasks.push_back(delayed(2, 10, &finished));
    tasks.push_back(immediate(3));
    auto results = runTask(whenAll(std::move(tasks)));
    EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(finished, (std::vector<int>{2, 1}));  // they overlapped

    auto [a, b] = runTask(whenAll(delayed(4, 5, nullptr), immediate(5)));
    EXPECT_EQ(a + b, 9);
}

TEST(Task, ExceptionsReachTheAwaiter) {
    auto outer = []() -> Task<std::string> {
        try {
            co_await failing(1);
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        co_return "no exception";
    };
    EXPECT_EQ(runTask(outer()), "failed");
}

TEST(Task, DroppedTaskRunsToCompletion) {
    int value = 0;
    // The pointer parameter is copied into the coroutine frame, so the detached task needs nothing
    // from the closure.
    auto body = [](int* out) -> Task<void> {
        co_await korvel::sleep(10);
        *out = 7;
    };
    body(&value).detach();
    spawn(failing(1));  // its failure goes to the log only
    korvel::test::iterateUntil([&] { return value == 7; }, 2000);
    EXPECT_EQ(value, 7);
}

TEST(Task, GioAwaiterResumesFromCallback) {
    GFile* file = g_file_new_for_path(KORVEL_SOURCE_DIR "/CMakeLists.txt");
    auto read = [](GFile* f) -> Task<std::size_t> {
        AsyncResult res = co_await gio(
            [f](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) { g_file_load_contents_async(f, c, cb, ud); });
        char* data = nullptr;
        gsize len = 0;
        if (!g_file_load_contents_finish(f, res.get(), &data, &len, nullptr, nullptr)) co_return 0;
        g_free(data);
        co_return len;
    };
    EXPECT_GT(runTask(read(file)), 100u);
    g_object_unref(file);
}

}  // namespace
