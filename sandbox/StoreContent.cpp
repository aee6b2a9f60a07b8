// The store's messages, posts, notifications and events.
#include <algorithm>
#include <set>

#include "Store.h"

namespace korvel::sandbox {

// Chat messages ----------------------------------------------------------

const Message* Store::message(Id id) const {
    auto it = messages_.find(id);
    return it == messages_.end() ? nullptr : &it->second;
}

// Returns 0, with no id used up, when the chat or the message reacted to is unknown. Otherwise it
// returns the new id, or the id of the reaction taken back. For example, user 3 reacts to message
// 1000 and gets 1001; the same text again marks 1001 deleted and returns 1001; a third time the
// deleted 1001 no longer matches, so reaction 1002 is added.
Id Store::postMessage(Id chatId, Id sender, std::string text, Id quoteId, Id replyTo, std::vector<std::string> files,
                      std::int64_t now, std::optional<std::int64_t> sentAt) {
    auto cit = chats_.find(chatId);
    if (cit == chats_.end()) return 0;
    Chat& c = cit->second;
    if (replyTo) {
        auto pit = messages_.find(replyTo);
        if (pit == messages_.end()) return 0;
        for (Id r : pit->second.reactions) {
            Message& old = messages_.at(r);
            if (!old.deleted && old.senderId == sender && old.text == text) {
                old.deleted = true;
                old.changedAt = now;
                c.changedAt = now;
                changed(c.members, now);
                return r;
            }
        }
    }
    Message m;
    m.id = nextMessage_++;
    m.chatId = chatId;
    m.senderId = sender;
    m.text = std::move(text);
    // A message with a given sent time takes that as its change time too, so generated history
    // does not look freshly changed.
    m.sentAt = m.changedAt = sentAt.value_or(now);
    m.replyTo = replyTo;
    m.quoteId = quoteId;
    m.files = std::move(files);
    // A file remembers the chat it was posted to last. A hash the store does not know stays in the
    // message, and Views::message skips it.
    for (const auto& hash : m.files) {
        auto fit = files_.find(hash);
        if (fit != files_.end()) fit->second.chatId = chatId;
    }
    Id id = m.id;
    // Reactions hang on their message and stay out of messageIds, so they move neither the chat's
    // place in the sort order nor the sender's read position.
    if (replyTo) {
        messages_.at(replyTo).reactions.push_back(id);
    } else {
        c.messageIds.push_back(id);
        // A message added late must not pull the chat back: with sortAt 500, a message sent at 300
        // leaves 500.
        c.sortAt = std::max(c.sortAt, m.sentAt);
        auto st = c.state.find(sender);
        if (st != c.state.end()) st->second.lastReadId = id;  // one has read what one wrote
    }
    c.changedAt = std::max(c.changedAt, m.changedAt);
    messages_[id] = std::move(m);
    // Comes after the message is stored, so that a listener looking it up finds it.
    changed(c.members, now);
    return id;
}

// Messages and posts draw their ids from the same counter, so an id found among the messages
// cannot be a post. Both stay in their maps and are only flagged. Deleting a message twice returns
// true both times and changes nothing the second time; a second delete of a post returns false.
bool Store::deleteMessage(Id id, std::int64_t now) {
    auto mit = messages_.find(id);
    if (mit != messages_.end()) {
        Message& m = mit->second;
        if (m.deleted) return true;
        m.deleted = true;
        m.changedAt = now;
        auto cit = chats_.find(m.chatId);
        if (cit != chats_.end()) {
            cit->second.changedAt = now;
            changed(cit->second.members, now);
        }
        return true;
    }
    auto pit = posts_.find(id);
    if (pit == posts_.end() || pit->second.deleted) return false;
    // The post goes together with the comments directly under it, those whose parentId is this
    // post.
    std::set<Id> gone{id};
    for (auto& [pid, p] : posts_)
        if (p.parentId == id) gone.insert(pid);
    std::vector<Id> affected;
    for (auto& [nid, n] : notifications_) {
        // Hidden records carry the post id as well, since addHidden stores it in postId; they must
        // stay, or the removal would not reach the user.
        if (n.removed || n.hidden() || !gone.count(n.postId)) continue;
        n.removed = true;
        n.changedAt = now;
        affected.push_back(n.userId);
    }
    for (Id pid : gone) {
        posts_.at(pid).deleted = true;
        // `affected` has one entry per removed notification, so a user can be in it twice; `told`
        // starts anew for each post and drops the repeats. If user 5 had notifications for post
        // 1000 and its comment 1005, the list is {5, 5} and the user gets two hidden records, one
        // for each post.
        std::set<Id> told;
        for (Id u : affected)
            if (told.insert(u).second) addHidden(u, messageRemoved, pid, pid, now);
    }
    changed(affected, now);
    return true;
}

// Posts and notifications ------------------------------------------------

Id Store::addNotification(Notification n) {
    n.id = nextNotification_++;
    Id id = n.id;
    // List and map must be filled together: notificationsOf and markPostRead fetch each listed id
    // with at(), which throws when the map lacks it. Ids only grow here, so a user's list is in
    // order of creation.
    notificationsByUser_[n.userId].push_back(id);
    notifications_[id] = std::move(n);
    return id;
}

// Hidden records start out read, so they do not count as unread. No change mark is made here;
// deleteMessage and cancelEvent call changed once after their loops.
Id Store::addHidden(Id user, int type, Id ref, Id messageId, std::int64_t now) {
    Notification n;
    n.userId = user;
    n.type = type;
    n.unread = false;
    n.createdAt = n.changedAt = now;
    n.refObjectId = ref;
    n.postId = messageId;
    return addNotification(std::move(n));
}

Id Store::createPost(Id creator, const std::vector<Id>& audience, std::string subject, std::string text, bool task,
                     Id parent, std::int64_t now, std::optional<std::int64_t> createdAt) {
    Post p;
    p.id = nextMessage_++;
    p.creatorId = creator;
    p.parentId = parent;
    p.subject = std::move(subject);
    p.text = std::move(text);
    p.createdAt = createdAt.value_or(now);
    p.task = task;
    p.taskId = task ? p.id : 0;
    p.audience = audience;
    // The stored audience keeps the caller's order and repeats and gains the creator if absent.
    // Notifications go by a set instead: audience {4, 4, 7} from creator 7 gives one notification,
    // to user 4.
    if (std::find(p.audience.begin(), p.audience.end(), creator) == p.audience.end()) p.audience.push_back(creator);
    Id id = p.id;
    std::vector<Id> recipients;
    for (Id r : std::set<Id>(audience.begin(), audience.end())) {
        if (r == creator) continue;
        Notification n;
        n.userId = r;
        // A task counts as a task even when it has a parent. A plain comment 1005 under post 1000
        // gets postId 1005, but 1000 as both refObjectId and listenerMessageId, which ties it to
        // the thread.
        n.type = task ? taskAssigned : parent ? postCommented : postCreated;
        n.createdAt = n.changedAt = p.createdAt;
        n.creatorId = creator;
        n.postId = id;
        n.refObjectId = task ? p.taskId : parent ? parent : id;
        n.listenerMessageId = parent ? parent : id;
        addNotification(std::move(n));
        recipients.push_back(r);
    }
    posts_[id] = std::move(p);
    changed(recipients, now);
    return id;
}

const Post* Store::post(Id id) const {
    auto it = posts_.find(id);
    return it == posts_.end() || it->second.deleted ? nullptr : &it->second;
}

// Returns removed and hidden notifications too, so the caller has to filter. The pointers lead
// into the store's map and stay valid while others are added.
std::vector<const Notification*> Store::notificationsOf(Id user) const {
    std::vector<const Notification*> out;
    auto it = notificationsByUser_.find(user);
    if (it == notificationsByUser_.end()) return out;
    out.reserve(it->second.size());
    for (Id id : it->second) out.push_back(&notifications_.at(id));
    return out;
}

void Store::markPostRead(Id user, Id postId, std::int64_t now) {
    bool any = false;
    auto it = notificationsByUser_.find(user);
    if (it == notificationsByUser_.end()) return;
    for (Id id : it->second) {
        Notification& n = notifications_.at(id);
        // Matching listenerMessageId as well means that reading post 1000 also clears the
        // notifications about its comments. When nothing was unread, no change mark is made.
        if (n.unread && !n.hidden() && (n.postId == postId || n.listenerMessageId == postId)) {
            n.unread = false;
            n.changedAt = now;
            any = true;
        }
    }
    if (any) changed({user}, now);
}

void Store::setNotificationUnread(Id id, bool unread, std::int64_t now) {
    auto it = notifications_.find(id);
    if (it == notifications_.end() || it->second.hidden()) return;
    it->second.unread = unread;
    it->second.changedAt = now;
    changed({it->second.userId}, now);
}

// Events -----------------------------------------------------------------

Id Store::createEvent(Event e, std::int64_t now) {
    e.id = nextEvent_++;
    // The event reserves an id from the counter of messages and posts without storing a message,
    // so eventByMessage never meets an id that belongs to one of those.
    e.messageId = nextMessage_++;
    // A creator who is already invited keeps the given status; otherwise the creator joins as
    // accepted, and so also appears in eventsOf.
    if (!e.invitees.count(e.creatorId)) e.invitees[e.creatorId] = Invite{accepted, now};
    std::vector<Id> affected;
    for (auto& [u, inv] : e.invitees) {
        inv.changedAt = now;
        affected.push_back(u);
    }
    Id id = e.id;
    events_[id] = std::move(e);
    changed(affected, now);
    return id;
}

const Event* Store::event(Id id) const {
    auto it = events_.find(id);
    return it == events_.end() || it->second.deleted ? nullptr : &it->second;
}

const Event* Store::eventByMessage(Id messageId) const {
    for (const auto& [id, e] : events_)
        if (!e.deleted && e.messageId == messageId) return &e;
    return nullptr;
}

std::vector<const Event*> Store::eventsOf(Id user) const {
    std::vector<const Event*> out;
    for (const auto& [id, e] : events_)
        if (!e.deleted && e.invitees.count(user)) out.push_back(&e);
    return out;
}

// False for an unknown or cancelled event and for a user who was not invited. The new mark goes to
// the answering user alone, not to the other invitees.
bool Store::respondToEvent(Id eventId, Id user, int status, std::int64_t now) {
    auto it = events_.find(eventId);
    if (it == events_.end() || it->second.deleted) return false;
    auto inv = it->second.invitees.find(user);
    if (inv == it->second.invitees.end()) return false;
    inv->second.status = status;
    inv->second.changedAt = now;
    changed({user}, now);
    return true;
}

// The flag makes a second cancel return false, so invitees get one hidden record each. The creator
// gets one too, being an invitee since createEvent.
bool Store::cancelEvent(Id eventId, std::int64_t now) {
    auto it = events_.find(eventId);
    if (it == events_.end() || it->second.deleted) return false;
    it->second.deleted = true;
    std::vector<Id> affected;
    for (const auto& [u, inv] : it->second.invitees) {
        addHidden(u, eventRemoved, eventId, 0, now);
        affected.push_back(u);
    }
    changed(affected, now);
    return true;
}

}  // namespace korvel::sandbox
