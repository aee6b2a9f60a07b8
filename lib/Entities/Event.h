/*
 * Carries one appointment from its JSON record to a list row. Constructing it runs
 * initWithJSONData, which fills the fields, and the inline overrides then answer from them: the
 * start time serves both as the time shown and as the sort key.
 */
#pragma once

#include <memory>

#include "Entities/IListEntity.h"

namespace korvel {

// An appointment. userStatus 1: a new invitation; 6: the user left it.
class Event : public IListEntity, public IApiEntity {
public:
    explicit Event(const nlohmann::json& map) { initWithJSONData(map); }
    void initWithJSONData(const nlohmann::json& map) override;

    std::int64_t entityId = 0;
    std::string title;
    std::optional<std::string> creatorImageURL;
    std::optional<std::string> location;
    // Each time is kept twice, as the number from the service and as a DateTime made from it. The
    // number sorts and the date is shown, so code that moves an event must change both.
    std::optional<std::int64_t> startTimestamp;
    std::optional<std::int64_t> endTimestamp;
    std::optional<DateTime> startDate;
    std::optional<DateTime> endDate;
    std::optional<std::int64_t> creatorID;
    // Stays none unless the record embeds a message with a positive id.
    std::optional<std::int64_t> messageId_;
    std::int64_t userStatus = 0;

    std::int64_t id() const override { return entityId; }
    std::string mainText() const override { return title; }
    std::optional<std::string> subText() const override { return location; }
    std::optional<DateTime> mainTime() const override { return startDate; }
    std::optional<std::string> badgeString() const override {
        // Status 1 gives a present value and therefore a badge; 0 or 6 gives none.
        return userStatus == 1 ? std::optional<std::string>("") : std::nullopt;
    }
    std::string thumbnailText() const override { return title; }
    std::optional<std::string> thumbnailUrl() const override { return creatorImageURL; }
    std::optional<std::int64_t> sortTimestamp() const override { return startTimestamp; }
    std::optional<std::int64_t> messageId() const override { return messageId_; }
};

using EventPtr = std::shared_ptr<Event>;

}  // namespace korvel
