// Notifications (pages, changes, unread first, counting) and events.
#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include "Endpoints.h"

namespace korvel::sandbox {

namespace {

// Hidden notifications pass without a look at their post, so callers must filter them by
// `hidden()` themselves. Others need an existing post, and a task post only passes when `tasks` is
// set.
bool visibleKind(Service& s, const Notification& n, bool tasks) {
    if (n.hidden()) return true;
    const Post* p = s.store.post(n.postId);
    return p && (tasks || !p->task);
}

}  // namespace

Answer listNotifications(Service& s, const Call& call) {
    requireSelf(call, 1);
    const Params& p = call.params;
    bool tasks = p.flag("includeTasks");
    bool hidden = p.flag("includeHidden");
    bool byStatus = p.flag("orderByStatus");
    auto changed = p.integer("changedLaterThanTimestamp");
    auto olderTs = p.integer("olderThanTimestamp");
    Id olderId = p.integer("olderThanID").value_or(std::numeric_limits<Id>::max());
    auto statusForOrder = p.integer("statusForOrder");
    if (statusForOrder && *statusForOrder != 0 && *statusForOrder != 1) throw badRequest("statusForOrder is 0 or 1");
    std::size_t limit = limitParam(call, 20);

    // The order: optionally unread first, then newest first. A page starts
    // after its anchor in that order.
    auto key = [&](const Notification& n) {
        // Smaller keys come first, so time and id are negated to put the newest on top: (0, -200,
        // -9) sorts before (0, -100, -3). Without "orderByStatus" the rank is 0 throughout and has
        // no effect.
        int rank = byStatus ? (n.unread ? 0 : 1) : 0;
        return std::make_tuple(rank, -n.createdAt, -n.id);
    };
    // Has the same shape as the key. "statusForOrder" tells whether the last entry seen was unread
    // (0) or read (1). After the anchor (0, -100, -7), a read notification from time 300 still
    // follows, as its rank is 1. Without an id, entries at the anchor's own time are included.
    auto anchor =
        std::make_tuple(byStatus ? static_cast<int>(statusForOrder.value_or(0)) : 0, -olderTs.value_or(0), -olderId);

    std::vector<const Notification*> found;
    for (const Notification* n : s.store.notificationsOf(call.user)) {
        if (n->removed || (n->hidden() && !hidden) || !visibleKind(s, *n, tasks)) continue;
        if (changed) {
            if (n->changedAt < *changed) continue;
        } else if (olderTs && !(key(*n) > anchor)) {
            continue;
        }
        found.push_back(n);
    }
    std::sort(found.begin(), found.end(),
              [&](const Notification* a, const Notification* b) { return key(*a) < key(*b); });
    // Changes are returned in full; only pages are cut, and only after sorting.
    if (!changed && found.size() > limit) found.resize(limit);
    Json list = Json::array();
    for (const Notification* n : found) list.push_back(s.views.notification(*n));
    Answer a;
    a.payload["notifications"] = std::move(list);
    return a;
}

Answer countNotifications(Service& s, const Call& call) {
    requireSelf(call, 1);
    const Params& p = call.params;
    bool tasks = p.flag("includeTasks");
    bool grouped = p.flag("grouped");
    auto status = p.integer("status");
    std::set<std::pair<Id, Id>> groups;
    std::int64_t count = 0;
    for (const Notification* n : s.store.notificationsOf(call.user)) {
        if (n->removed || n->hidden() || !visibleKind(s, *n, tasks)) continue;
        // Status 0 selects unread and 1 read; another value matches nothing and gives 0.
        if (status && (n->unread ? 0 : 1) != *status) continue;
        // When grouped, a notification counts only if its pair of ids is new: the pairs (4, 9),
        // (4, 9) and (4, 10) count as 2.
        if (grouped ? groups.insert({n->listenerMessageId, n->refObjectId}).second : true) ++count;
    }
    Answer a;
    a.payload["count"] = count;
    return a;
}

Answer listEvents(Service& s, const Call& call) {
    requireSelf(call, 1);
    const Params& p = call.params;
    auto changed = p.integer("changedLaterThanTimestamp");
    bool includeDeclined = p.flag("includeDeclined");
    std::size_t limit = limitParam(call, 20);
    // A first fetch shows what is ahead and what ended within the last week.
    const std::int64_t horizon = call.now - 7 * 24 * 3600;
    std::vector<const Event*> found;
    for (const Event* e : s.store.eventsOf(call.user)) {
        // `at` throws for a user who is not invited, so eventsOf must return only events with an
        // entry for this user.
        const Invite& inv = e->invitees.at(call.user);
        if (changed) {
            if (inv.changedAt < *changed || (inv.status == EventStatus::declined && !includeDeclined)) continue;
        } else if (inv.status == EventStatus::declined || (e->end ? e->end : e->start) < horizon) {
            continue;
        }
        found.push_back(e);
    }
    std::sort(found.begin(), found.end(), [](const Event* a, const Event* b) {
        return a->start != b->start ? a->start < b->start : a->id < b->id;
    });
    // The sort puts the earliest start first, so the cut drops the events furthest ahead.
    if (!changed && found.size() > limit) found.resize(limit);
    Json list = Json::array();
    for (const Event* e : found) list.push_back(s.views.event(*e, call.user));
    Answer a;
    a.payload["events"] = std::move(list);
    return a;
}

}  // namespace korvel::sandbox
