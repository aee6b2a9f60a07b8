#include "Views/JumpToNewestButton.h"

#include <algorithm>
#include <string>

#include "Views/ChatStyle.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

JumpToNewestButton::JumpToNewestButton() {
    const ATheme& theme = currentTheme();
    const int side = px(theme.getElementSize(Elements::chatSendButton));
    const int margin = px(theme.getBoxPadding(Sizes::medium));
    addChatClass(*this, "chat-jump");
    set_relief(Gtk::RELIEF_NONE);
    set_focus_on_click(false);
    set_halign(Gtk::ALIGN_END);
    set_valign(Gtk::ALIGN_END);
    set_margin_end(margin);
    set_margin_bottom(margin);
    set_tooltip_text(uiText(Txt::jumpToNewest));
    get_accessible()->set_name(uiText(Txt::jumpToNewest));

    chevron_.set_size_request(side, side);
    layers_.add(chevron_);
    addChatClass(badge_, "chat-jump-badge");
    badge_.set_halign(Gtk::ALIGN_END);
    badge_.set_valign(Gtk::ALIGN_START);
    // Keeps a show_all() from the owner from revealing an empty badge before the first count.
    badge_.set_no_show_all(true);
    layers_.add_overlay(badge_);
    // The badge lets the pointer through, so it takes no press away from the button.
    layers_.set_overlay_pass_through(badge_, true);
    add(layers_);
    layers_.show();
    chevron_.show();
}

void JumpToNewestButton::setCount(std::size_t count) {
    // Called at every scroll: an unchanged count must not lay out the list under it again.
    if (count == count_ && !badge_.get_text().empty()) return;
    count_ = count;
    badge_.set_text(std::to_string(count));
    badge_.set_visible(count > 0);
}

bool JumpToNewestButton::Chevron::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = get_allocated_width(), h = get_allocated_height();
    const double size = std::min(w, h) * 0.36;
    setSourceColor(cr, currentTheme().palette().iconColor);
    cr->set_line_width(std::max(2.0, size / 5));
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    cr->move_to(w / 2 - size / 2, h / 2 - size / 4);
    cr->line_to(w / 2, h / 2 + size / 4);
    cr->line_to(w / 2 + size / 2, h / 2 - size / 4);
    cr->stroke();
    return true;
}

}  // namespace korvel
