// Held listen calls: answered when the user's data changes or the hold time ends.
#include "Core/Clock.h"
#include "Dispatch.h"
#include "Server.h"

namespace korvel::sandbox {

// Parks the message and lists a listener, which userChanged, releaseListeners or the timer below
// later answers. A holdSeconds of 0 still waits one second.
void Server::hold(SoupServerMessage* msg, Id user, std::int64_t after, std::optional<FaultSpec> fault) {
    auto l = std::make_shared<Listener>();
    l->parked = park(msg);
    l->user = user;
    l->after = after;
    l->fault = std::move(fault);
    listeners_.push_back(l);
    // The weak reference keeps the timer from prolonging the life of an answered listener.
    struct Pending {
        Server* server;
        std::weak_ptr<Listener> listener;
    };
    l->timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, std::max(1u, service_.options.holdSeconds) * 1000u,
        +[](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            if (auto listener = pending->listener.lock()) {
                // This source ends by itself, so its id is zeroed before answerListener could
                // remove it.
                listener->timeout = 0;
                pending->server->answerListener(listener);
            }
            return G_SOURCE_REMOVE;
        },
        new Pending{this, l}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

// Unlisting the listener and stopping its timer come first, so it is answered once.
void Server::answerListener(const std::shared_ptr<Listener>& l) {
    listeners_.remove(l);
    if (l->timeout) g_source_remove(std::exchange(l->timeout, 0));
    auto parked = l->parked;
    if (parked->finished) return release(parked);  // the client went away meanwhile
    std::int64_t now = Clock::nowSeconds();
    Json payload = {{"lastNotificationChangeTimestamp", service_.store.mark(l->user)}};
    std::optional<FaultSpec> fault = l->fault;
    // With a headDelay of 500 ms, the answer is filled in now and let go 500 ms later.
    unsigned delay = fault && fault->kind == FaultKind::headDelay ? fault->delayMs : 0;
    if (delay) fault.reset();  // the wait is done here, on the parked message
    respond(parked->msg, 200, envelope(0, now, std::move(payload)), fault);
    releaseLater(parked, delay);
}

// Answering changes listeners_, so the due ones are collected first. With `after` at 100, mark 101
// answers and mark 100 keeps waiting.
void Server::userChanged(Id user, std::int64_t mark) {
    std::vector<std::shared_ptr<Listener>> due;
    for (const auto& l : listeners_)
        if (l->user == user && mark > l->after) due.push_back(l);
    for (const auto& l : due) answerListener(l);
}

// Works on a copy for the same reason.
void Server::releaseListeners() {
    auto all = std::vector<std::shared_ptr<Listener>>(listeners_.begin(), listeners_.end());
    for (const auto& l : all) answerListener(l);
}

}  // namespace korvel::sandbox
