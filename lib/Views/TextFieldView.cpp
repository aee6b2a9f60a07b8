#include "Views/TextFieldView.h"

#include "Views/Accessibility.h"
#include "Views/Style.h"

namespace korvel {

TextFieldView::TextFieldView(const std::string& hint, std::optional<Icon> trailingIcon)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
    const ATheme& theme = currentTheme();
    addClass(*this, "text-field");
    entry_.set_placeholder_text(hint);
    // The hint names the field; it is gone from the screen once something is typed.
    setAccessibleName(entry_, hint);
    entry_.set_has_frame(false);
    entry_.set_hexpand(true);
    setTextStyle(entry_, TextStyles::chatNewMessage);
    pack_start(entry_, Gtk::PACK_EXPAND_WIDGET);
    // The underline shows where typing goes.
    entry_.signal_focus_in_event().connect([this](GdkEventFocus*) {
        get_style_context()->add_class("focused");
        return false;
    });
    entry_.signal_focus_out_event().connect([this](GdkEventFocus*) {
        get_style_context()->remove_class("focused");
        return false;
    });
    if (trailingIcon) {
        icon_ = std::make_unique<IconView>(*trailingIcon, px(theme.scaledSize(24)), theme.palette().iconColor);
        icon_->set_margin_start(px(theme.getBoxPadding(Sizes::small)));
        pack_start(*icon_, Gtk::PACK_SHRINK);
    }
    show_all();
}

}  // namespace korvel
