#pragma once

#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

    // The chat is no longer the user's (left, removed, deleted): gone from
    // memory and the store, its kept messages and search documents with it.
    void removeChat(std::int64_t chatId);
    // Each chat removeChat() took, as it goes.
    sigc::signal<void(std::int64_t)>& removed() { return removed_; }
    // Whether removeChat() took the chat in this session (and no answer has
    // named it since): an answer still on its way for it is not kept.
    bool wasRemoved(std::int64_t chatId) const { return removedChats_.count(chatId) > 0; }
    // Whether the chats in memory are the whole list: a first page came short.
    bool listComplete() const { return listComplete_; }
    // A page of the chat list read for the search (the history filler): its
    // rows are kept in the store for the chats not in memory, and memory is
    // left as the list screen paged it. Returns the chats decoded.
    std::vector<ChatPtr> keepListPage(const nlohmann::json& conversations);
    // The chat from memory, else as the store keeps its row (decoded once a
    // session); none when neither has it.
    ChatPtr storedChat(std::int64_t chatId) const;
    // Clears the memory and the session's notes.
    void clearAll();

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
    // Notes whether an answer's chat needs its newer messages read into the
    // store: its last message is not the newest kept, or changed (`before`:
    // the chat as memory had it), or a change of it came with kept messages.
    void noteChange(const ChatPtr& before, const Chat& chat, bool change);
    // After a first page: the chats it would hold were they still the user's
    // (a chat sorts by its newest message, so one whose kept messages are
    // newer than the page's last chat is in it) go.
    void removeChatsNotInFirstPage(const std::unordered_set<std::int64_t>& answered, bool wholeList,
                                   std::optional<std::int64_t> lastSortTimestamp,
                                   std::optional<std::int64_t> answeredAt);
    struct Sync {
        std::int64_t chatId = 0;
        bool openChat = false;
    };
    std::vector<Sync> toSync_;
    std::unordered_set<std::int64_t> removedChats_;
    mutable std::unordered_map<std::int64_t, ChatPtr> storedChats_;
    bool listComplete_ = false;
    sigc::signal<void(std::int64_t)> removed_;
};

}  // namespace korvel
