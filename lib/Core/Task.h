#pragma once

// Eager coroutines on the GLib main loop.
//
// A Task starts running when it is called. Awaiting it suspends the caller until
// it finishes; dropping it lets it run to completion on its own, and whatever it
// throws then goes to the debug log. Nothing here is thread-safe: every Task
// lives on the main loop.

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace korvel {

namespace detail {
void logDetachedException(std::exception_ptr e) noexcept;

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;
    bool detached = false;
    bool finished = false;
    bool consumed = false;

    std::suspend_never initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
            auto& p = h.promise();
            p.finished = true;
            if (p.continuation) return p.continuation;
            if (p.detached) {
                if (p.exception) logDetachedException(p.exception);
                h.destroy();
            }
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }
};
}  // namespace detail

template <class T = void>
class [[nodiscard]] Task;

namespace detail {
template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        consumed = true;
        if (exception) std::rethrow_exception(exception);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() {
        consumed = true;
        if (exception) std::rethrow_exception(exception);
    }
};
}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) noexcept : handle_(h) {}
    Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            release();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { release(); }

    bool valid() const noexcept { return bool(handle_); }
    bool done() const noexcept { return handle_ && handle_.promise().finished; }

    // Result of a finished task; rethrows what it threw.
    T result() { return handle_.promise().take(); }

    // Lets the task run on without an owner.
    void detach() noexcept { release(); }

    bool await_ready() const noexcept { return done(); }
    void await_suspend(std::coroutine_handle<> caller) noexcept { handle_.promise().continuation = caller; }
    T await_resume() { return handle_.promise().take(); }

private:
    void release() noexcept {
        if (!handle_) return;
        auto h = std::exchange(handle_, {});
        if (h.promise().finished) {
            // A failure nobody looked at still deserves a log line.
            if (h.promise().exception && !h.promise().consumed) detail::logDetachedException(h.promise().exception);
            h.destroy();
        } else
            h.promise().detached = true;
    }
    Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Starts a task and lets it run without waiting for it.
template <class T>
void spawn(Task<T>&& task) {
    task.detach();
}

}  // namespace korvel
