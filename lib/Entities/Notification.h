/*
 * Describes something the user is told about, filled from JSON and shown as a row headed by the
 * creator's name, with the title beneath it. Whether it is unread and how many items it stands for
 * together decide the badge.
 */
#pragma once

#include <memory>

#include "Entities/IListEntity.h"

namespace korvel {

// A post or task that concerns the user; types 1001-1098 are hidden control notices.
class Notification : public IListEntity, public IApiEntity {
public:
    explicit Notification(const nlohmann::json& map) { initWithJSONData(map); }
    void initWithJSONData(const nlohmann::json& map) override;

    std::int64_t entityId = 0;
    std::string title;
    std::optional<std::string> creatorImageURL;
    std::optional<std::int64_t> refObjectID;
    std::optional<std::int64_t> listenerMessageID;
    std::optional<std::int64_t> creationTimestamp;
    std::optional<DateTime> creationDate;
    std::optional<std::int64_t> creatorID;
    // Filled from an embedded message, a task's main message or, for hidden types, the
    // notification's own message id, whichever branch of the decoding applies.
    std::optional<std::int64_t> messageId_;
    bool isUnread = false;
    bool isTask = false;
    std::int64_t type = 0;
    // Not read from the record: it stays 1 until other code raises it.
    std::int64_t groupCount = 1;

    // Both ends count: 1001 and 1098 are hidden, 1000 and 1099 are not.
    bool isHidden() const { return type >= 1001 && type <= 1098; }

    std::int64_t id() const override { return entityId; }
    std::string mainText() const override;
    std::optional<std::string> subText() const override;
    std::optional<DateTime> mainTime() const override { return creationDate; }
    std::optional<std::string> badgeString() const override;
    std::string thumbnailText() const override { return mainText(); }
    std::optional<std::string> thumbnailUrl() const override { return creatorImageURL; }
    std::optional<std::int64_t> sortTimestamp() const override { return creationTimestamp; }
    std::optional<std::int64_t> messageId() const override { return messageId_; }
};

using NotificationPtr = std::shared_ptr<Notification>;

}  // namespace korvel
