#pragma once

#include <gtkmm/window.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Entities/IListEntity.h"
#include "support/MainLoop.h"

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

// Shows `list` in `window` at 480 × 400 and waits until it has its size.
inline void showListInWindow(Gtk::Window& window, Gtk::Widget& list) {
    window.set_default_size(480, 400);
    window.add(list);
    window.show_all();
    iterateUntil([&] { return list.get_allocated_height() > 100; });
    waitForPaint(list.gobj());  // the rows the list made for that height, laid out
}

}  // namespace korvel::test
