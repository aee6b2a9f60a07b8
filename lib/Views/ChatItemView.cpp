#include "Views/ChatItemView.h"

#include <gtkmm/label.h>

namespace korvel {

// Interim row until the full bubble lands: the message's text only.
ChatItemView::ChatItemView(MessagePtr message, bool ownMessage, bool /*groupChat*/)
    : message_(std::move(message)) {
    auto* label = Gtk::make_managed<Gtk::Label>(message_ ? message_->mainText() : "");
    label->set_line_wrap(true);
    set_halign(ownMessage ? Gtk::ALIGN_END : Gtk::ALIGN_START);
    pack_start(*label, Gtk::PACK_SHRINK);
    show_all_children();
}

ChatItemView::~ChatItemView() = default;

}  // namespace korvel
