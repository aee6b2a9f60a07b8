#pragma once

// Awaitables that resume coroutines from GLib main-loop callbacks.

#include <gio/gio.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "Core/Task.h"

namespace korvel {

// Waits for the given number of milliseconds on the main loop.
class SleepAwaiter {
public:
    explicit SleepAwaiter(unsigned ms) : ms_(ms) {}
    SleepAwaiter(const SleepAwaiter&) = delete;
    SleepAwaiter& operator=(const SleepAwaiter&) = delete;
    ~SleepAwaiter();
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() noexcept {}

private:
    struct State {
        std::coroutine_handle<> handle;
        SleepAwaiter* owner;
    };
    static gboolean fire(gpointer data);
    unsigned ms_;
    guint source_ = 0;
    State* state_ = nullptr;
};

inline SleepAwaiter sleep(unsigned ms) {
    return SleepAwaiter(ms);
}

// Resumes on the next turn of the main loop.
inline SleepAwaiter nextLoopTurn() {
    return SleepAwaiter(0);
}

// A reference to a finished GIO operation's result.
class AsyncResult {
public:
    AsyncResult() = default;
    explicit AsyncResult(GAsyncResult* r) : result_(r) {}
    AsyncResult(AsyncResult&& o) noexcept : result_(std::exchange(o.result_, nullptr)) {}
    AsyncResult& operator=(AsyncResult&& o) noexcept {
        std::swap(result_, o.result_);
        return *this;
    }
    ~AsyncResult() {
        if (result_) g_object_unref(result_);
    }
    GAsyncResult* get() const { return result_; }

private:
    GAsyncResult* result_ = nullptr;
};

// Awaits one GIO-style asynchronous call. `start` is handed the cancellable, the
// callback and its data and must begin the operation; the await yields its
// GAsyncResult for the matching _finish(). If the awaiting frame goes away
// first, the operation is cancelled and its late callback does nothing.
class GioAwaiter {
public:
    using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;
    GioAwaiter(Start start, GCancellable* cancellable = nullptr);
    GioAwaiter(const GioAwaiter&) = delete;
    GioAwaiter& operator=(const GioAwaiter&) = delete;
    ~GioAwaiter();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    AsyncResult await_resume();

private:
    struct State {
        std::coroutine_handle<> handle;
        GAsyncResult* result = nullptr;
        bool completed = false;
        bool detached = false;
        ~State() {
            if (result) g_object_unref(result);
        }
    };
    static void onReady(GObject* source, GAsyncResult* result, gpointer data);

    Start start_;
    GCancellable* cancellable_;
    State* state_ = nullptr;
};

inline GioAwaiter gio(GioAwaiter::Start start, GCancellable* cancellable = nullptr) {
    return GioAwaiter(std::move(start), cancellable);
}

// Waits for every task (all have already started, being eager) and collects the
// results in order. The first failure is rethrown once all have ended.
template <class T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks) {
    std::vector<T> results;
    results.reserve(tasks.size());
    std::exception_ptr failure;
    for (auto& t : tasks) {
        try {
            results.push_back(co_await t);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    co_return results;
}

Task<void> whenAll(std::vector<Task<void>> tasks);

template <class... Ts>
Task<std::tuple<Ts...>> whenAll(Task<Ts>... tasks) {
    co_return std::tuple<Ts...>{co_await tasks...};
}

}  // namespace korvel
