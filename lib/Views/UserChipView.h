#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>

#include "Entities/User.h"
#include "Views/Icons.h"
#include "Views/ListImageView.h"

namespace korvel {

// A chosen person as a removable chip: avatar, name and a delete mark.
class UserChipView : public Gtk::Box {
public:
    UserChipView(UserPtr user, std::function<void()> onDelete);

    const UserPtr& user() const { return user_; }
    std::string name() const { return name_.get_text(); }
    Gtk::Button& deleteButton() { return delete_; }

private:
    UserPtr user_;
    ListImageView avatar_;
    Gtk::Label name_;
    Gtk::Button delete_;
    IconView deleteIcon_;
    std::function<void()> onDelete_;
};

}  // namespace korvel
