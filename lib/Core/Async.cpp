/*
 * Bridges GLib callbacks to coroutines: await_suspend starts a timer or GIO call with a
 * heap-allocated state, and the callback resumes the coroutine through it. The state is separate
 * from the awaiter because either may end first.
 */
#include "Core/Async.h"

namespace korvel {

SleepAwaiter::~SleepAwaiter() {
    // Still pending: the frame went away first; removing the source frees the state.
    if (source_) g_source_remove(source_);
}

gboolean SleepAwaiter::fire(gpointer data) {
    auto* st = static_cast<State*>(data);
    // Cleared before resuming, since the resumed coroutine may destroy the awaiter, whose
    // destructor would otherwise remove this source by its id.
    if (st->owner) {
        st->owner->state_ = nullptr;
        st->owner->source_ = 0;
    }
    // The state is freed by the source's destroy notify once this returns.
    st->handle.resume();
    return G_SOURCE_REMOVE;
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> h) {
    state_ = new State{h, this};
    source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, ms_, &SleepAwaiter::fire, state_,
                                 [](gpointer data) { delete static_cast<State*>(data); });
}

GioAwaiter::GioAwaiter(Start start, GCancellable* cancellable)
    : start_(std::move(start)),
      cancellable_(cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : g_cancellable_new()) {}

GioAwaiter::~GioAwaiter() {
    if (state_) {
        if (state_->completed) {
            delete state_;
        } else {
            // The late callback finds the state detached and only frees it.
            state_->detached = true;
            // This also cancels a cancellable passed in by the caller, as the constructor only
            // takes a reference to it.
            g_cancellable_cancel(cancellable_);
        }
    }
    g_object_unref(cancellable_);
}

void GioAwaiter::onReady(GObject*, GAsyncResult* result, gpointer data) {
    auto* st = static_cast<State*>(data);
    if (st->detached) {
        delete st;
        return;
    }
    st->result = G_ASYNC_RESULT(g_object_ref(result));
    // Set before resuming: the awaiter's destructor can run inside resume() and then deletes the
    // state, so nothing may touch it afterwards.
    st->completed = true;
    st->handle.resume();
}

void GioAwaiter::await_suspend(std::coroutine_handle<> h) {
    state_ = new State{};
    state_->handle = h;
    start_(cancellable_, &GioAwaiter::onReady, state_);
}

AsyncResult GioAwaiter::await_resume() {
    // Hands the reference over; the null left behind keeps the state's destructor from releasing
    // it again.
    GAsyncResult* r = std::exchange(state_->result, nullptr);
    return AsyncResult(r);
}

Task<void> whenAll(std::vector<Task<void>> tasks) {
    std::exception_ptr failure;
    for (auto& t : tasks) {
        try {
            co_await t;
        } catch (...) {
            // Later failures are dropped, but their tasks are still awaited.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace korvel
