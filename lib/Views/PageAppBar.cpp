/*
 * Builds a page's top bar from a back button and a title, with sizes read from the theme at
 * construction. The bar keeps no pointer to the page stack: each click looks it up from the bar's
 * place in the widget tree.
 */
#include "Views/PageAppBar.h"

#include <algorithm>

#include "Views/Accessibility.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

PageAppBar::PageAppBar(const std::string& title)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), backIcon_(Icon::arrowBack, px(currentTheme().scaledSize(24))) {
    const ATheme& theme = currentTheme();
    const int height = px(theme.scaledSize(56));
    addClass(*this, "appbar");
    set_size_request(-1, height);

    back_.set_relief(Gtk::RELIEF_NONE);
    back_.set_size_request(height, height);
    back_.set_focus_on_click(false);
    addClass(back_, "appbar-button");
    back_.add(backIcon_);
    setAccessibleName(back_, uiText(Txt::back));
    back_.signal_clicked().connect([this] {
        // pop() destroys the page in a later idle turn, so this handler can still return normally.
        if (PageStack* stack = PageStack::of(*this); stack && stack->depth() > 1) stack->pop();
    });
    pack_start(back_, Gtk::PACK_SHRINK);

    title_.set_text(title);
    title_.set_xalign(0);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_single_line_mode(true);
    title_.set_margin_start(titleIndent());
    setTextStyle(title_, TextStyles::appBar);
    pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
    show_all();
}

int PageAppBar::titleIndent() {
    const ATheme& theme = currentTheme();
    // A row of 72 and a bar of 56 give 16.
    return std::max(0, px(theme.getElementSize(Elements::listItemRow)) - px(theme.scaledSize(56)));
}

}  // namespace korvel
