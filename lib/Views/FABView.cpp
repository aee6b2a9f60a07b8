/*
 * Builds an icon button sized from the current theme and pins it above an overlay's content.
 */
#include "Views/FABView.h"

#include "Views/Accessibility.h"
#include "Views/Style.h"

namespace korvel {

FABView::FABView(std::function<void()> onPressed, Icon icon, const std::string& name)
    : onPressed_(std::move(onPressed)),
      icon_(icon, px(currentTheme().getElementSize(Elements::floatingActionButton) / 2),
            currentTheme().palette().onAccentColor) {
    // The size is read once, here; the icon gets half the side, so 56 theme units would hold an
    // icon of 28.
    int side = px(currentTheme().getElementSize(Elements::floatingActionButton));
    set_size_request(side, side);
    addClass(*this, "fab");
    set_relief(Gtk::RELIEF_NONE);
    add(icon_);
    icon_.show();
    setAccessibleName(*this, name);
    signal_clicked().connect([this] {
        // Calling an empty std::function throws, so a button without a callback ignores clicks.
        if (onPressed_) onPressed_();
    });
}

void placeAtFloatingCorner(Gtk::Widget& widget) {
    const int margin = px(currentTheme().scaledSize(16));
    widget.set_halign(Gtk::ALIGN_END);
    widget.set_valign(Gtk::ALIGN_END);
    // The end side follows the text direction: left in right-to-left layouts.
    widget.set_margin_end(margin);
    widget.set_margin_bottom(margin);
}

void FABView::placeOn(Gtk::Overlay& overlay) {
    placeAtFloatingCorner(*this);
    overlay.add_overlay(*this);
    show();
}

}  // namespace korvel
