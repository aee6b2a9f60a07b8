/*
 * Builds one toggle button per tab and makes them act as a radio group. A toggle by the user goes
 * through signal_toggled to setSelected and then to the onSelect_ callback, while a call to
 * setSelected from code moves the selection without the callback. Badges stay hidden until
 * setBadge gets a count of at least 1, and their visibility is what badgeText goes by.
 */
#include "Views/TabBarView.h"

#include "Views/Accessibility.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

TabBarView::TabBarView(const std::vector<Tab>& tabs, int selected, std::function<void(int)> onSelect)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), onSelect_(std::move(onSelect)) {
    const ATheme& theme = currentTheme();
    const int iconSize = px(theme.scaledSize(24));
    const int badgeSize = px(theme.scaledSize(16));
    addClass(*this, "tabbar");
    set_homogeneous(true);
    set_size_request(-1, px(theme.scaledSize(50)));
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        auto item = std::make_unique<Item>();
        item->icon = std::make_unique<IconView>(tabs[i].icon, iconSize);
        item->badge = std::make_unique<BadgeView>(badgeSize, true);
        // Room above and to the right of the icon for a badge on its upper corner.
        const int lift = badgeSize / 2;
        // With sizes 24 and 16 the box is 88 wide and 32 high. The centred icon spans 32 to 56,
        // and the badge, given a margin of 48, overlaps its last 8 pixels.
        item->iconBox.set_size_request(iconSize + 4 * badgeSize, iconSize + lift);
        item->iconBox.set_halign(Gtk::ALIGN_CENTER);
        item->icon->set_valign(Gtk::ALIGN_END);
        item->iconBox.pack_start(*item->icon, Gtk::PACK_EXPAND_PADDING);
        item->iconArea.add(item->iconBox);
        item->badge->set_halign(Gtk::ALIGN_START);
        item->badge->set_valign(Gtk::ALIGN_START);
        item->badge->set_margin_start(2 * badgeSize + iconSize - badgeSize / 2);
        // Keeps the show_all at the end of the constructor from revealing an empty badge.
        item->badge->set_no_show_all(true);
        item->iconArea.add_overlay(*item->badge);
        item->iconArea.set_halign(Gtk::ALIGN_CENTER);
        item->label.set_text(tabs[i].label);
        item->label.set_ellipsize(Pango::ELLIPSIZE_END);
        item->content.set_valign(Gtk::ALIGN_CENTER);
        item->content.pack_start(item->iconArea, Gtk::PACK_SHRINK);
        item->content.pack_start(item->label, Gtk::PACK_SHRINK);
        item->button.add(item->content);
        item->button.set_relief(Gtk::RELIEF_NONE);
        item->button.set_focus_on_click(false);
        addClass(item->button, "tab");
        int index = static_cast<int>(i);
        item->button.signal_toggled().connect([this, index] {
            // set_active in setSelected emits this same signal for each button it changes; without
            // the flag the handler would call itself again and report changes nobody clicked.
            if (updating_) return;
            // A click on the tab already selected switches its button off; this switches it back
            // on, and the callback still runs.
            setSelected(index);
            if (onSelect_) onSelect_(index);
        });
        pack_start(item->button, Gtk::PACK_EXPAND_WIDGET);
        setAccessibleName(item->button, tabs[i].label);
        items_.push_back(std::move(item));
    }
    show_all();
    setSelected(selected);
}

void TabBarView::setSelected(int index) {
    selected_ = index;
    updating_ = true;
    for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->button.set_active(static_cast<int>(i) == index);
    updating_ = false;
}

void TabBarView::setBadge(int index, int count) {
    // An index outside the tabs, negative ones included, throws std::out_of_range.
    Item& item = *items_.at(index);
    BadgeView& badge = *item.badge;
    if (count < 1) {
        badge.hide();
        badge.set("", 0);
        setAccessibleName(item.button, item.label.get_text());
        return;
    }
    badge.set(std::to_string(count), currentTheme().palette().badgeColor);
    badge.show();
    setAccessibleName(item.button,
                      spokenSentence({item.label.get_text(), std::to_string(count) + uiText(Txt::unreadSuffix)}));
}

std::string TabBarView::badgeText(int index) const {
    const BadgeView& badge = *items_.at(index)->badge;
    return badge.get_visible() ? badge.text() : std::string();
}

void TabBarView::click(int index) {
    // Toggles the button, so the handler from the constructor runs with its callback.
    items_.at(index)->button.clicked();
}

}  // namespace korvel
