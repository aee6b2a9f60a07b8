#pragma once

// The sandbox's data: plain records owned by the Store. Times are whole seconds
// since 1970-01-01 UTC; ids are 64-bit and never reused within one run.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel::sandbox {

using Id = std::int64_t;

struct User {
    Id id = 0;
    std::string login;
    std::string displayName;
    std::string firstName;
    std::string lastName;
    std::string passwordHash;  // see Crypto.h; never the password itself
    std::string avatarHash;    // a StoredFile, or empty
    std::int64_t lastOnline = 0;
    bool deleted = false;  // the account is gone: listed as "offline", cannot log in
};

// One member's view of a chat.
struct MemberState {
    bool muted = false;
    Id lastReadId = 0;           // newest message id the member has read
    std::int64_t changedAt = 0;  // read or mute state changed
};

struct Chat {
    Id id = 0;
    bool group = false;
    std::string name;       // groups only; empty gives the generated name
    std::string imageHash;  // groups only
    Id creatorId = 0;
    std::vector<Id> members;  // in join order
    std::map<Id, MemberState> state;
    std::int64_t createdAt = 0;
    std::int64_t changedAt = 0;  // content, members, name or image changed
    std::int64_t sortAt = 0;     // newest message, or creation
    std::vector<Id> messageIds;  // messages and notices (not reactions), ascending ids
    bool deleted = false;

    bool isMember(Id user) const;
};

enum class MemberAction { none, added, removed };

struct Message {
    Id id = 0;
    Id chatId = 0;
    Id senderId = 0;
    std::string text;
    std::int64_t sentAt = 0;
    std::int64_t changedAt = 0;
    Id replyTo = 0;  // a reaction to this message
    Id quoteId = 0;
    std::vector<std::string> files;  // StoredFile hashes
    MemberAction action = MemberAction::none;
    std::string actionName;
    std::vector<Id> reactions;  // ids of reactions to this message, deleted ones included
    bool deleted = false;
};

struct StoredFile {
    std::string hash;  // random, also the capability in media addresses
    std::string filename;
    std::string contentType;
    std::shared_ptr<const std::string> data;
    std::shared_ptr<const std::string> thumbnail;  // PNG; images only
    bool image = false;
    Id chatId = 0;  // 0: not bound to a chat (avatars, group images)
};

// A post or task on the company's boards, or a comment on one. Notifications
// point at these; they share the id space of chat messages.
struct Post {
    Id id = 0;
    Id creatorId = 0;
    Id parentId = 0;  // the post a comment belongs to
    std::string subject;
    std::string text;
    std::int64_t createdAt = 0;
    bool task = false;
    Id taskId = 0;
    std::vector<Id> audience;  // who may open it
    bool deleted = false;
};

enum NotificationType : int {
    postCreated = 1,
    postCommented = 2,
    taskAssigned = 3,
    taskChanged = 4,
    // Hidden control notifications: never shown, they tell the client to drop something.
    messageRemoved = 1002,
    eventRemoved = 1003,
    chatRemoved = 1004,
};

struct Notification {
    Id id = 0;
    Id userId = 0;  // the recipient
    int type = postCreated;
    bool unread = true;
    std::int64_t createdAt = 0;
    std::int64_t changedAt = 0;
    Id creatorId = 0;
    Id postId = 0;  // the post, comment or task message it is about
    Id refObjectId = 0;
    Id listenerMessageId = 0;
    bool removed = false;  // its post went away; no longer listed

    bool hidden() const { return type >= 1001 && type <= 1098; }
};

enum EventStatus : int { invited = 1, accepted = 2, tentative = 3, declined = 6 };

struct Invite {
    int status = invited;
    std::int64_t changedAt = 0;
};

struct Event {
    Id id = 0;
    std::string title;
    std::string description;
    std::string location;
    std::int64_t start = 0;
    std::int64_t end = 0;  // 0: none
    bool allDay = false;
    Id creatorId = 0;
    Id messageId = 0;  // its detail page
    std::map<Id, Invite> invitees;
    bool deleted = false;
};

struct Session {
    std::string id;
    Id userId = 0;
    std::int64_t lastUsed = 0;
};

}  // namespace korvel::sandbox
