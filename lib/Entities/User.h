#pragma once

#include <memory>

#include "Entities/IListEntity.h"

namespace korvel {

class User : public IListEntity, public IApiEntity {
public:
    User() = default;
    explicit User(const nlohmann::json& map) { initWithJSONData(map); }
    void initWithJSONData(const nlohmann::json& map) override;

    std::int64_t entityId = 0;
    std::string displayName;
    std::string firstName;  // empty when the answer has none
    // None when the record holds no positive time.
    std::optional<DateTime> lastOnline;
    std::optional<std::string> imageURL;
    // Follows the status text "offline" and does not depend on lastOnline.
    bool isDeletedUser = false;

    std::int64_t id() const override { return entityId; }
    std::string mainText() const override { return displayName; }
    std::optional<std::string> subText() const override { return std::nullopt; }
    std::optional<DateTime> mainTime() const override { return std::nullopt; }
    std::optional<std::string> badgeString() const override { return std::nullopt; }
    std::string thumbnailText() const override { return displayName; }
    std::optional<std::string> thumbnailUrl() const override { return imageURL; }
    // Without a time, listOrderBefore falls back to ids: ascending, user 3 comes before user 8.
    std::optional<std::int64_t> sortTimestamp() const override { return std::nullopt; }
    std::optional<std::int64_t> messageId() const override { return std::nullopt; }
};

using UserPtr = std::shared_ptr<User>;

}  // namespace korvel
