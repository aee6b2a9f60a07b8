#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>

#include "Entities/IListEntity.h"
#include "Views/BadgeView.h"
#include "Views/Icons.h"
#include "Views/ListImageView.h"

namespace korvel {

// One list row of an entity: avatar, main text and date, then the sub text,
// an event's "until" line or a chat's muted bell, and the unread badge.
class ListItemView : public Gtk::Box {
public:
    explicit ListItemView(std::shared_ptr<const IListEntity> entity);

    // Shows another entity in this row (rows are reused while scrolling).
    void setEntity(std::shared_ptr<const IListEntity> entity);
    const std::shared_ptr<const IListEntity>& entity() const { return entity_; }

    // The row height for an entity: users' rows are 12 logical pixels lower.
    static int rowHeight(const IListEntity& entity);

    std::optional<std::string> formatDate(std::optional<DateTime> time,
                                          std::optional<DateTime> endDateTime = std::nullopt) const;

    // What the row shows now (tests).
    std::string mainText() const { return main_.get_text(); }
    std::string dateText() const { return date_.get_text(); }
    std::string subText() const { return sub_.get_text(); }
    bool subTextSpecial() const { return subSpecial_; }
    std::string extraText() const { return extra_.get_visible() ? std::string(extra_.get_text()) : std::string(); }
    bool showsMutedBell() const { return bell_.get_visible(); }
    const BadgeView* badge() const { return badge_.get_visible() ? &badge_ : nullptr; }
    const ListImageView& image() const { return image_; }
    // The row as one sentence for a screen reader: name, unread count, the
    // draft or last message, then the date.
    const std::string& spokenText() const { return spoken_; }

private:
    void layoutFor(bool user);

    std::shared_ptr<const IListEntity> entity_;
    std::optional<bool> userLayout_;
    ListImageView image_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box firstLine_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box secondLine_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label main_, date_, sub_, extra_;
    IconView bell_;
    BadgeView badge_;
    bool subSpecial_ = false;
    std::string spoken_;
};

}  // namespace korvel
