#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Entities/IListEntity.h"

namespace korvel::test {

// A list entity that is only its number: "Item 7", sorted by it.
class NumberedItem : public IListEntity {
public:
    explicit NumberedItem(std::int64_t id) : id_(id) {}
    std::int64_t id() const override { return id_; }
    std::string mainText() const override { return "Item " + std::to_string(id_); }
    std::optional<std::string> subText() const override { return "sub"; }
    std::optional<DateTime> mainTime() const override { return std::nullopt; }
    std::optional<std::string> badgeString() const override { return std::nullopt; }
    std::string thumbnailText() const override { return mainText(); }
    std::optional<std::string> thumbnailUrl() const override { return std::nullopt; }
    std::optional<std::int64_t> sortTimestamp() const override { return id_; }
    std::optional<std::int64_t> messageId() const override { return std::nullopt; }

private:
    std::int64_t id_;
};

}  // namespace korvel::test
