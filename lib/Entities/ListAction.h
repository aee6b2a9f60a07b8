#pragma once

#include "Entities/IListEntity.h"

namespace korvel {

// A command row ("New group" and the like). `icon` names a themed icon.
class ListAction : public IListEntity {
public:
    ListAction(std::int64_t id, std::string labelText, std::string iconName)
        : entityId(id), label(std::move(labelText)), icon(std::move(iconName)) {}

    std::int64_t entityId;
    std::string label;
    // Not reachable through IListEntity; code that draws the icon must hold the row as a
    // ListAction.
    std::string icon;

    std::int64_t id() const override { return entityId; }
    std::string mainText() const override { return label; }
    std::optional<std::string> subText() const override { return std::nullopt; }
    std::optional<DateTime> mainTime() const override { return std::nullopt; }
    std::optional<std::string> badgeString() const override { return std::nullopt; }
    std::string thumbnailText() const override { return label; }
    std::optional<std::string> thumbnailUrl() const override { return std::nullopt; }
    std::optional<std::int64_t> sortTimestamp() const override { return std::nullopt; }
    std::optional<std::int64_t> messageId() const override { return std::nullopt; }
};

// A day separator row in the chat.
class Separator : public IListEntity {
public:
    explicit Separator(std::string dayText) : text(std::move(dayText)) {}
    std::string text;

    // Every separator shares id 0, so an id cannot tell two of them apart. AManager::put would
    // replace the first with the second, and listOrderBefore treats them as equal.
    std::int64_t id() const override { return 0; }
    std::string mainText() const override { return text; }
    std::optional<std::string> subText() const override { return std::nullopt; }
    std::optional<DateTime> mainTime() const override { return std::nullopt; }
    std::optional<std::string> badgeString() const override { return std::nullopt; }
    std::string thumbnailText() const override { return ""; }
    std::optional<std::string> thumbnailUrl() const override { return std::nullopt; }
    std::optional<std::int64_t> sortTimestamp() const override { return std::nullopt; }
    std::optional<std::int64_t> messageId() const override { return std::nullopt; }
};

}  // namespace korvel
