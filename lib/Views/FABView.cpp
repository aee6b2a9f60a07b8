#include "Views/FABView.h"

#include "Views/Style.h"

namespace korvel {

FABView::FABView(std::function<void()> onPressed, Icon icon)
    : onPressed_(std::move(onPressed)),
      icon_(icon, px(currentTheme().getElementSize(Elements::floatingActionButton) / 2),
            currentTheme().palette().onAccentColor) {
    int side = px(currentTheme().getElementSize(Elements::floatingActionButton));
    set_size_request(side, side);
    addClass(*this, "fab");
    set_relief(Gtk::RELIEF_NONE);
    add(icon_);
    icon_.show();
    signal_clicked().connect([this] {
        if (onPressed_) onPressed_();
    });
}

}  // namespace korvel
