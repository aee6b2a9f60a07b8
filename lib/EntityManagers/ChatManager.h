#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Core/Task.h"
#include "Entities/Chat.h"
#include "EntityManagers/AManager.h"
#include "Net/Response.h"

namespace korvel {

// The user's chats and every chat operation of the service.
class ChatManager : public AManager<Chat> {
public:
    static ChatManager& instance();

    struct FetchOptions {
        bool updatesOnly = false;
        NewItems notificationItems;  // collects chats that are new unread items
        std::optional<std::int64_t> olderThanId;
        std::optional<std::string> olderThanTimestamp;
        std::optional<std::size_t> limit;  // none: a page
    };
    Task<Response> fetchChats(FetchOptions options);
    ChatPtr parseChat(const nlohmann::json& jsonData, const NewItems& notificationItems = nullptr);
    Task<ChatPtr> createChat(UserPtr user);
    Task<ChatPtr> createGroupChat(std::optional<std::string> groupName, std::vector<UserPtr> groupUsers,
                                  std::optional<std::string> base64ImageData, std::optional<std::string> imageFilename);
    Task<ChatPtr> findExistingChat(UserPtr user);
    Task<ChatPtr> updateGroupChat(std::int64_t chatId, std::optional<std::string> base64ImageData,
                                  std::optional<std::string> name, std::optional<std::string> imageFilename);
    Task<Response> deleteGroup(std::int64_t chatId);
    Task<Response> addUsers(std::int64_t chatId, std::vector<std::int64_t> userIds);
    Task<Response> removeUsers(std::int64_t chatId, std::vector<std::int64_t> userIds);
    Task<Response> leaveGroup(std::int64_t chatId);
    Task<Response> updateUsers(std::int64_t chatId, std::vector<UserPtr> users);
    Task<Response> toggleMuteStatus(std::int64_t chatId, bool mute);
    Task<Response> marksAsRead(std::int64_t chatId);
    void updateUnreadChats();

    int unreadChatsCount = 0;

private:
    ChatManager() : AManager<Chat>(/*descending=*/true, StoreKind::chats) {}
    // Asks for the cached rows no answer has confirmed yet, so that each is
    // confirmed or removed.
    Task<void> confirmCached();
    bool confirming_ = false;
    void cacheChat(const Chat& chat, const nlohmann::json& item) const;
    // Stores "conversation" of a successful answer; the chat or none.
    ChatPtr storeConversation(const Response& response);
};

}  // namespace korvel
