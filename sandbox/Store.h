#pragma once

// The sandbox's state and every change to it. Callers (the endpoints, the
// control API, the bot) check access rights first; the store keeps the data
// consistent, records change times and tells whose data changed.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Model.h"

namespace korvel::sandbox {

class Store {
public:
    // Called once per affected user after each change, with the user's new change mark.
    using ChangeListener = std::function<void(Id user, std::int64_t mark)>;
    void setChangeListener(ChangeListener listener) { listener_ = std::move(listener); }

    // Forgets everything (change marks stay, so listeners still see later changes as new).
    void clear();

    // Users.
    Id addUser(User user);
    const User* user(Id id) const;
    User* mutableUser(Id id);
    const User* userByLogin(const std::string& login) const;
    const std::map<Id, User>& users() const { return users_; }
    // Active users whose name or login contains `search` (case-insensitive), by name.
    std::vector<const User*> searchUsers(const std::string& search, Id exclude, std::size_t limit) const;
    std::string displayName(Id id) const;

    // Sessions.
    std::string createSession(Id user, std::int64_t now);
    // The user of a live session; refreshes its idle time. None when unknown or expired.
    std::optional<Id> sessionUser(const std::string& sid, std::int64_t now);
    void endSession(const std::string& sid);
    // Ends the sessions of one user (or of everybody); returns how many ended.
    std::size_t expireSessions(std::optional<Id> user);
    void setSessionIdleSeconds(std::int64_t seconds) { sessionIdle_ = seconds; }

    // Files (attachments, avatars, group images).
    std::string addFile(StoredFile file);
    const StoredFile* file(const std::string& hash) const;

    // Chats.
    const Chat* chat(Id id) const;  // none for unknown and deleted chats
    const std::map<Id, Chat>& chats() const { return chats_; }
    std::vector<const Chat*> chatsOf(Id user) const;
    const Chat* findDirectChat(Id a, Id b) const;
    Id createChat(Id creator, bool group, std::vector<Id> members, std::string name, std::string imageHash,
                  std::int64_t now);
    void updateChat(Id chat, std::optional<std::string> name, std::optional<std::string> imageHash, std::int64_t now);
    void addMembers(Id chat, Id actor, const std::vector<Id>& users, std::int64_t now);
    void removeMembers(Id chat, Id actor, const std::vector<Id>& users, std::int64_t now);
    void deleteChat(Id chat, std::int64_t now);
    void setMuted(Id chat, Id user, bool muted, std::int64_t now);
    void markRead(Id chat, Id user, std::int64_t now);
    int unreadCount(const Chat& chat, Id user) const;
    const Message* lastMessage(const Chat& chat) const;
    const Message* lastReaction(const Chat& chat) const;

    // Chat messages. A reaction (replyTo set) with the same text as a live reaction of
    // the same sender takes that reaction back instead.
    const Message* message(Id id) const;
    Id postMessage(Id chat, Id sender, std::string text, Id quoteId, Id replyTo, std::vector<std::string> files,
                   std::int64_t now, std::optional<std::int64_t> sentAt = std::nullopt);
    // Marks a chat message deleted, or removes a post with its notifications
    // (hidden type 1002 to those who had one). False when there is no such message.
    bool deleteMessage(Id id, std::int64_t now);
    // Puts a chat's messages in the order of their sent times again, after
    // older ones were added late (generated history).
    void sortMessagesBySentTime(Id chat);

    // Posts and tasks; each recipient but the creator gets a notification.
    Id createPost(Id creator, const std::vector<Id>& audience, std::string subject, std::string text, bool task,
                  Id parent, std::int64_t now, std::optional<std::int64_t> createdAt = std::nullopt);
    const Post* post(Id id) const;
    std::vector<const Notification*> notificationsOf(Id user) const;
    // Marks the user's notifications about a post read.
    void markPostRead(Id user, Id postId, std::int64_t now);
    void setNotificationUnread(Id notification, bool unread, std::int64_t now);

    // Events.
    Id createEvent(Event event, std::int64_t now);
    const Event* event(Id id) const;  // none for unknown and deleted events
    const Event* eventByMessage(Id messageId) const;
    std::vector<const Event*> eventsOf(Id user) const;
    bool respondToEvent(Id event, Id user, int status, std::int64_t now);
    // Removes an event; its invitees get hidden type 1003.
    bool cancelEvent(Id event, std::int64_t now);

    // The newest change mark of a user's data: grows with every change, at least
    // by one, so two changes within a second still read as two.
    std::int64_t mark(Id user) const;
    void seenOnline(Id user, std::int64_t now);

    std::size_t messageCount() const { return messages_.size(); }

    // Loading a fixture: no change marks while quiet; afterwards every user's
    // mark starts at `now`.
    void setQuiet(bool quiet, std::int64_t now);
    Chat* mutableChat(Id id);

private:
    void changed(const std::vector<Id>& users, std::int64_t now);
    Id addHidden(Id user, int type, Id ref, Id messageId, std::int64_t now);
    Id addNotification(Notification n);
    Id addNotice(Chat& chat, Id actor, MemberAction action, Id subject, std::int64_t now);

    std::map<Id, User> users_;
    std::unordered_map<std::string, Session> sessions_;
    std::unordered_map<std::string, StoredFile> files_;
    std::map<Id, Chat> chats_;
    std::unordered_map<Id, Message> messages_;
    std::map<Id, Post> posts_;
    std::map<Id, Notification> notifications_;
    std::unordered_map<Id, std::vector<Id>> notificationsByUser_;
    std::map<Id, Event> events_;
    std::unordered_map<Id, std::int64_t> marks_;
    std::int64_t sessionIdle_ = 12 * 3600;
    bool quiet_ = false;
    Id nextUser_ = 1, nextChat_ = 100, nextMessage_ = 1000, nextNotification_ = 1, nextEvent_ = 1;
    ChangeListener listener_;
};

}  // namespace korvel::sandbox
