/*
 * Lays out the avatar, the name and the delete button in one row. The chip does not remove itself:
 * a click on delete only calls onDelete_, if one was given.
 */
#include "Views/UserChipView.h"

#include "Views/Accessibility.h"
#include "Views/DisplayText.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

// user_ is declared before avatar_ and so is initialised first; avatar_ must take the member,
// since the parameter has been moved from.
UserChipView::UserChipView(UserPtr user, std::function<void()> onDelete)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      user_(std::move(user)),
      avatar_(user_, TextStyles::listImageMedium),
      deleteIcon_(Icon::cancel, px(currentTheme().scaledSize(18))),
      onDelete_(std::move(onDelete)) {
    const ATheme& theme = currentTheme();
    addClass(*this, "chip");
    set_spacing(px(theme.getBoxPadding(Sizes::small)));
    const int avatar = px(theme.scaledSize(24));
    avatar_.set_size_request(avatar, avatar);
    avatar_.set_valign(Gtk::ALIGN_CENTER);
    pack_start(avatar_, Gtk::PACK_SHRINK);

    // A null user gives an empty name.
    name_.set_text(user_ ? withoutBidiControls(user_->displayName) : std::string());
    name_.set_ellipsize(Pango::ELLIPSIZE_END);
    name_.set_single_line_mode(true);
    setTextStyle(name_, TextStyles::chip);
    pack_start(name_, Gtk::PACK_SHRINK);

    addClass(delete_, "chip-delete");
    delete_.set_relief(Gtk::RELIEF_NONE);
    delete_.set_focus_on_click(false);
    delete_.set_valign(Gtk::ALIGN_CENTER);
    delete_.add(deleteIcon_);
    // Reads the name back from the label, so the label's text must be set first.
    setAccessibleName(delete_, uiText(Txt::removeMember) + name_.get_text());
    delete_.signal_clicked().connect([this] {
        if (onDelete_) onDelete_();
    });
    pack_start(delete_, Gtk::PACK_SHRINK);
    show_all();
}

}  // namespace korvel
