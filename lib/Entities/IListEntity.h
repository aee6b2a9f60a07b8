#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/DateTime.h"
#include "Entities/Json.h"

namespace korvel {

// What every list row shows.
class IListEntity {
public:
    virtual ~IListEntity() = default;
    virtual std::int64_t id() const = 0;
    virtual std::string mainText() const = 0;
    virtual std::optional<std::string> subText() const = 0;
    virtual std::optional<DateTime> mainTime() const = 0;
    // none: no badge; "" a dot; otherwise the badge text.
    virtual std::optional<std::string> badgeString() const = 0;
    virtual bool badgeUnimportant() const { return false; }
    virtual std::string thumbnailText() const = 0;
    virtual std::optional<std::string> thumbnailUrl() const = 0;
    virtual std::optional<std::int64_t> sortTimestamp() const = 0;
    virtual std::optional<std::int64_t> messageId() const = 0;
};

// An entity decoded from one JSON object of the service.
class IApiEntity {
public:
    virtual ~IApiEntity() = default;
    // Throws json::DecodeError when the object does not hold a valid record.
    virtual void initWithJSONData(const nlohmann::json& map) = 0;
};

// An attachment of a message.
class IAttachment {
public:
    virtual ~IAttachment() = default;
};

// New unread items found by a fetch, for the desktop notifications.
using NewItems = std::shared_ptr<std::vector<std::shared_ptr<const IListEntity>>>;
inline NewItems makeNewItems() {
    return std::make_shared<std::vector<std::shared_ptr<const IListEntity>>>();
}

}  // namespace korvel
