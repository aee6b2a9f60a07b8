/*
 * Shows a list command as a drawn circle with an icon, followed by a one-line title. The
 * constructor sets sizes and styles once and ends in setAction, which can be called again to put
 * another command in the same row. setAction copies the label into the title and the icon into the
 * circle, whose on_draw paints them in the current theme's colours.
 */
#include "Views/ListActionView.h"

#include <algorithm>
#include <cmath>

#include "Views/Accessibility.h"
#include "Views/Style.h"

namespace korvel {

ListActionView::ListActionView(std::shared_ptr<const ListAction> action) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
    const ATheme& theme = currentTheme();
    const int boxM = px(theme.getBoxPadding(Sizes::medium));
    set_margin_start(boxM);
    set_margin_end(boxM);
    set_margin_top(px(theme.getBoxPadding(Sizes::small)));
    set_margin_bottom(px(theme.getBoxPadding(Sizes::small)));
    // Both medium paddings and one more pixel come off the row height: with a row of 52 and a
    // padding of 10 the circle is 52 - 20 - 1 = 31 wide.
    int side = rowHeight() - 2 * boxM - 1;
    circle_.set_size_request(side, side);
    hideFromScreenReader(circle_);
    circle_.set_valign(Gtk::ALIGN_CENTER);
    pack_start(circle_, Gtk::PACK_SHRINK);
    title_.set_xalign(0);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_single_line_mode(true);
    title_.set_margin_start(boxM);
    title_.set_margin_bottom(1);
    setTextStyle(title_, TextStyles::listMain);
    pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
    show_all();
    setAction(std::move(action));
}

int ListActionView::rowHeight() {
    return px(currentTheme().getElementSize(Elements::listItemRow)) - 12;
}

Icon ListActionView::iconFor(const std::string& name) {
    // Two names share the pencil; other names, an empty one included, fall back to people.
    if (name == "edit" || name == "pencil") return Icon::pencil;
    return Icon::people;
}

void ListActionView::setAction(std::shared_ptr<const ListAction> action) {
    action_ = std::move(action);
    // A null action is stored, but the row keeps showing the previous title and icon.
    if (!action_) return;
    title_.set_text(action_->label);
    circle_.icon = iconFor(action_->icon);
    circle_.queue_draw();
}

bool ListActionView::Circle::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const ATheme& theme = currentTheme();
    const double w = get_allocated_width(), h = get_allocated_height(), side = std::min(w, h);
    cr->arc(w / 2, h / 2, side / 2, 0, 2 * M_PI);
    setSourceColor(cr, theme.palette().otherBubbleColor);
    cr->fill();
    const double iconSide = side * 0.5;
    setSourceColor(cr, theme.palette().iconColor);
    // Moves the origin so that the half-size icon sits in the middle: in a 40 by 40 field it is 20
    // wide and starts at 10, 10.
    cr->translate((w - iconSide) / 2, (h - iconSide) / 2);
    drawIcon(cr, icon, iconSide);
    return true;
}

}  // namespace korvel
