#pragma once

// The service's endpoints, below "/v3" on the service host. {me} is the signed-in
// user's id, {chat} a chat id.

#include <cstdint>
#include <string>

namespace korvel::Endpoints {

inline constexpr const char* login = "/login";                               // POST
inline constexpr const char* logout = "/logout";                             // GET
inline constexpr const char* latestVersion = "/latestVersion";               // GET
inline constexpr const char* listenNotifications = "/listen/notifications";  // GET
inline constexpr const char* users = "/users";                               // GET
inline constexpr const char* conversations = "/conversations";               // POST create
inline constexpr const char* conversationsCheck = "/conversations/check";    // GET
inline constexpr const char* notifications = "/notifications";               // POST mark read

inline std::string userConversations(std::int64_t me) {  // GET
    return "/users/" + std::to_string(me) + "/conversations";
}
inline std::string conversation(std::int64_t chat) {  // POST update, DELETE
    return "/conversations/" + std::to_string(chat);
}
inline std::string conversationUsers(std::int64_t chat) {  // POST add, DELETE remove
    return conversation(chat) + "/users";
}
inline std::string conversationUserNotifications(std::int64_t chat) {  // POST mute
    return conversation(chat) + "/userNotifications";
}
inline std::string conversationMessages(std::int64_t chat) {  // GET, POST
    return conversation(chat) + "/messages";
}
inline std::string userNotifications(std::int64_t me) {  // GET
    return "/users/" + std::to_string(me) + "/notifications";
}
inline std::string userNotificationsCount(std::int64_t me) {  // GET
    return userNotifications(me) + "/count";
}
inline std::string userEvents(std::int64_t me) {  // GET
    return "/users/" + std::to_string(me) + "/events";
}

// Opened in the browser, not called.
inline constexpr const char* redirectMessage = "/redirect?target=message&id=";
inline constexpr const char* redirectFile = "/redirect?target=file&id=";

}  // namespace korvel::Endpoints
