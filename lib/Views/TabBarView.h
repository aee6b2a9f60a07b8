#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Views/BadgeView.h"
#include "Views/Icons.h"

namespace korvel {

// The row of tabs along the bottom of the main window, each with an icon, a
// label and an unread badge.
class TabBarView : public Gtk::Box {
public:
    struct Tab {
        Icon icon;
        std::string label;
    };
    TabBarView(const std::vector<Tab>& tabs, int selected, std::function<void(int)> onSelect);

    void setSelected(int index);
    int selected() const { return selected_; }
    // No badge for counts below 1.
    void setBadge(int index, int count);
    // The badge text shown on a tab, "" when there is none.
    std::string badgeText(int index) const;
    // A click on a tab, as by the user.
    void click(int index);

private:
    struct Item {
        Gtk::ToggleButton button;
        Gtk::Box content{Gtk::ORIENTATION_VERTICAL};
        Gtk::Overlay iconArea;
        Gtk::Box iconBox;
        std::unique_ptr<IconView> icon;
        std::unique_ptr<BadgeView> badge;
        Gtk::Label label;
    };
    std::vector<std::unique_ptr<Item>> items_;
    int selected_ = 0;
    bool updating_ = false;
    std::function<void(int)> onSelect_;
};

}  // namespace korvel
