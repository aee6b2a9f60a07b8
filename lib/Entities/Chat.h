/*
 * Holds one conversation as plain public fields and maps them onto the row interface of
 * IListEntity, so that a list can draw, badge and sort a chat without knowing its type. The JSON
 * constructor hands its record to initWithJSONData. The inline overrides read the fields on each
 * call, so a changed field shows as soon as the row is asked for again.
 */
#pragma once

#include <memory>
#include <vector>

#include "Entities/IListEntity.h"
#include "Entities/Message.h"
#include "Entities/User.h"

namespace korvel {

// A direct chat between two users or a group chat.
class Chat : public IListEntity, public IApiEntity {
public:
    Chat() = default;
    explicit Chat(const nlohmann::json& map) { initWithJSONData(map); }
    // A local direct chat with `otherUser`, not on the service yet (id 0).
    explicit Chat(const UserPtr& otherUser);
    void initWithJSONData(const nlohmann::json& map) override;

    std::int64_t entityId = 0;
    std::string name;
    std::optional<std::string> imageURL;
    bool isGroup = false;
    std::int64_t unreadNotificationsCount = 0;
    std::int64_t silentNotificationsCount = 0;
    bool notificationsEnabled = true;
    // Both messages are held as pointers to const: a newer one replaces the pointer, and the
    // message itself cannot be edited through the chat. Null means that none is set.
    std::shared_ptr<const Message> lastMessage;
    std::shared_ptr<const Message> lastReaction;
    std::vector<std::int64_t> userIDs;
    std::optional<std::int64_t> lastMessageTimestamp;
    // What listOrderBefore compares, through sortTimestamp(). With none, a chat goes to the end of
    // a descending list and is ordered there by id.
    std::optional<std::int64_t> sortTimestamp_;
    std::optional<DateTime> sortDate;

    UserPtr getOtherUser() const;
    std::vector<UserPtr> getChatUsers() const;
    std::shared_ptr<const Message> getLatestContent() const;
    void updateLastMessage(std::shared_ptr<const Message> message);
    // Both counters go to zero together because badgeUnimportant() weighs one against the other:
    // with silent left at 2, it would turn true.
    void clearNotifications() { unreadNotificationsCount = silentNotificationsCount = 0; }

    std::int64_t id() const override { return entityId; }
    std::string mainText() const override { return name; }
    std::optional<std::string> subText() const override;
    std::optional<DateTime> mainTime() const override;
    std::optional<std::string> badgeString() const override;
    // With 0 unread and 3 silent this is true; with 1 unread and 3 silent it is false, since one
    // ordinary unread item outweighs all silent ones.
    bool badgeUnimportant() const override { return unreadNotificationsCount == 0 && silentNotificationsCount > 0; }
    std::string thumbnailText() const override { return name; }
    std::optional<std::string> thumbnailUrl() const override { return imageURL; }
    std::optional<std::int64_t> sortTimestamp() const override { return sortTimestamp_; }
    std::optional<std::int64_t> messageId() const override { return std::nullopt; }

private:
    std::string _generateGroupName() const;
};

using ChatPtr = std::shared_ptr<Chat>;

}  // namespace korvel
