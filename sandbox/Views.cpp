/*
 * Turns the store's records into the JSON that clients receive, reading the store without changing
 * it. Chats, notifications and events embed users, and chats and messages embed further messages,
 * all built by the same functions, so a record looks alike wherever it appears. Embedded quotes
 * and reactions are rendered with every option off, which ends the nesting after one level. Many
 * fields without a value are left out rather than sent empty. The viewer matters only where the
 * answer differs by person, as with unread counts and invitation status.
 */
#include "Views.h"

#include <glib.h>

namespace korvel::sandbox {

std::string Views::mediaUrl(const std::string& hash) const {
    const StoredFile* f = store_.file(hash);
    std::string name = f ? f->filename : "file";
    // Everything but unreserved characters is escaped, the slash included, so the name stays one
    // path segment: "a b/c.png" becomes "a%20b%2Fc.png". GLib allocates the result, which has to
    // be released with g_free once it is copied into the URL.
    gchar* escaped = g_uri_escape_string(name.c_str(), nullptr, FALSE);
    std::string url = baseUrl_ + "/media/" + hash + "/" + escaped;
    g_free(escaped);
    return url;
}

std::string Views::thumbnailUrl(const std::string& hash) const {
    return baseUrl_ + "/media/" + hash + "/thumbnail.png";
}

Json Views::user(const User& u) const {
    Json j = {{"id", u.id},
              {"displayName", u.displayName},
              {"firstName", u.firstName},
              {"lastName", u.lastName},
              {"status", u.deleted ? "offline" : "active"}};
    if (!u.avatarHash.empty()) j["imageURL"] = mediaUrl(u.avatarHash);
    if (u.lastOnline > 0) j["lastOnlineTimestamp"] = u.lastOnline;
    return j;
}

Json Views::user(Id id) const {
    const User* u = store_.user(id);
    return u ? user(*u) : Json();
}

Json Views::message(const Message& m, MessageOptions options) const {
    Json j = {{"id", m.id},
              {"conversationID", m.chatId},
              {"text", m.deleted ? "" : m.text},
              {"subject", ""},
              {"status", m.deleted ? "deleted" : "old"},
              {"sentTimestamp", m.sentAt},
              {"senderID", m.senderId},
              {"replyToID", m.replyTo}};
    // The record itself is still sent, with empty text and status "deleted", so that a client can
    // replace the copy it holds. Attachments, quote and replies are added below this point and so
    // never appear.
    if (m.deleted) return j;  // nothing of a deleted message's content
    if (m.action != MemberAction::none)
        j["action"] = {{m.action == MemberAction::added ? "add" : "remove", m.actionName}};
    Json files = Json::array();
    for (const auto& hash : m.files) {
        const StoredFile* f = store_.file(hash);
        // Files the store does not know are passed over; if none remain, "attachments" is left out
        // altogether.
        if (!f) continue;
        Json a = {{"fileHash", hash}, {"filename", f->filename}, {"fileType", f->image ? 1 : 2}};
        if (f->image) {
            a["thumbnailURL"] = thumbnailUrl(hash);
            a["imageURL"] = mediaUrl(hash);
        }
        files.push_back(std::move(a));
    }
    if (!files.empty()) j["attachments"] = std::move(files);
    if (options.quote && m.quoteId) {
        // If C quotes B and B quotes A, then C carries B, but B comes without A. A deleted quoted
        // message is still embedded, with its text blank.
        if (const Message* q = store_.message(m.quoteId)) j["quotedMessage"] = message(*q, {false, false, false});
    }
    if (options.replies && !m.reactions.empty()) {
        Json replies = Json::array();
        for (Id r : m.reactions) {
            const Message* reaction = store_.message(r);
            // When every reaction is deleted and deletedReplies is off, "replies" is an empty
            // array; it is missing only when there never was a reaction or replies were not asked
            // for.
            if (reaction && (!reaction->deleted || options.deletedReplies))
                replies.push_back(message(*reaction, {false, false, false}));
        }
        j["replies"] = std::move(replies);
    }
    return j;
}

Json Views::chat(const Chat& c, Id viewer) const {
    Json members = Json::array();
    for (Id m : c.members)
        if (const User* u = store_.user(m)) members.push_back({{"user", user(*u)}});
    auto st = c.state.find(viewer);
    // Muting moves the unread count to another field instead of dropping it: 3 unread messages
    // give 3 and 0 normally, 0 and 3 when muted. A viewer without a state in this chat counts as
    // not muted.
    bool muted = st != c.state.end() && st->second.muted;
    int unread = store_.unreadCount(c, viewer);
    Json j = {{"id", c.id},
              {"type", c.group ? 1 : 2},
              {"members", std::move(members)},
              {"unreadNotificationsCount", muted ? 0 : unread},
              {"silentNotificationsCount", muted ? unread : 0},
              {"notificationStatus", muted ? 2 : 1},
              {"chatSortTimestamp", c.sortAt},
              {"creationTimestamp", c.createdAt},
              {"creatorID", c.creatorId}};
    // Direct chats carry neither name nor image here; a client has the members to show instead.
    if (c.group) {
        j["name"] = c.name;
        if (!c.imageHash.empty()) j["imageURL"] = mediaUrl(c.imageHash);
    }
    if (const Message* last = store_.lastMessage(c)) {
        // The empty braces take the default options, so the last message brings its quote but no
        // replies, while the last reaction below comes with neither.
        j["lastMessage"] = message(*last, {});
        j["lastMessageTimestamp"] = last->sentAt;
    }
    if (const Message* reaction = store_.lastReaction(c)) j["lastReaction"] = message(*reaction, {false, false, false});
    return j;
}

Json Views::notification(const Notification& n) const {
    Json j = {{"id", n.id},
              {"status", n.unread ? 0 : 1},
              {"type", n.type},
              {"creationTimestamp", n.createdAt},
              {"refObjectID", n.refObjectId},
              {"listenerMessageID", n.listenerMessageId}};
    if (n.creatorId) j["creator"] = user(n.creatorId);
    // Hidden records tell of a removal and stop here, without content. For a cancelled event
    // postId is 0, so refObjectID alone names what is gone.
    if (n.hidden()) {
        if (n.postId) j["notificationMessageID"] = n.postId;
        return j;
    }
    // The store returns null for a deleted post, so its notification goes out without "task" or
    // "message".
    if (const Post* p = store_.post(n.postId)) {
        if (p->task) {
            j["task"] = {{"id", p->taskId}, {"title", p->subject}, {"description", p->text}};
            j["mainMessageID"] = p->id;
        } else {
            j["message"] = {{"id", p->id},
                            {"subject", p->subject},
                            {"text", p->text},
                            {"sentTimestamp", p->createdAt},
                            {"senderID", p->creatorId}};
        }
    }
    return j;
}

Json Views::event(const Event& e, Id viewer) const {
    auto inv = e.invitees.find(viewer);
    Json j = {{"id", e.id},
              {"title", e.title},
              {"description", e.description},
              {"location", e.location},
              {"startTimestamp", e.start},
              {"isAllDayEvent", e.allDay},
              {"message", {{"id", e.messageId}, {"subject", e.title}, {"text", e.description}}},
              {"userStatus", inv == e.invitees.end() ? 0 : inv->second.status}};
    if (e.end > 0) j["endTimestamp"] = e.end;
    if (e.creatorId) j["creator"] = user(e.creatorId);
    return j;
}

}  // namespace korvel::sandbox
