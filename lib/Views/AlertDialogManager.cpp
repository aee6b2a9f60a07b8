#include "Views/AlertDialogManager.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/label.h>

#include <algorithm>

#include "Views/Accessibility.h"
#include "Views/PageStack.h"
#include "Views/Style.h"
#include "Views/TextWithLinks.h"

namespace korvel {

namespace {

Gtk::Button& dialogButton(const std::string& text) {
    auto* button = Gtk::manage(new Gtk::Button(text));
    button->set_relief(Gtk::RELIEF_NONE);
    addClass(*button, "alert-button");
    if (auto* label = dynamic_cast<Gtk::Label*>(button->get_child())) setTextStyle(*label, TextStyles::alertButton);
    return *button;
}

}  // namespace

std::unique_ptr<Gtk::Widget> AlertDialogManager::getAlertDialog(PageStack& context, const std::string& title,
                                                                const std::string& message,
                                                                std::optional<std::string> cancelButtonText,
                                                                std::function<void()> okButtonFunction,
                                                                std::string okButtonText) {
    const ATheme& theme = currentTheme();
    auto dialog = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    addClass(*dialog, "alert-dialog");
    // A reader names the dialog by its title as the focus enters it.
    setAccessibleRole(*dialog, ATK_ROLE_ALERT);
    setAccessibleName(*dialog, title);
    int width = px(theme.scaledSize(400));
    if (int available = context.get_allocated_width() - 2 * px(theme.scaledSize(40)); available > 1)
        width = std::min(width, std::max(available, px(theme.scaledSize(280))));
    dialog->set_size_request(width, -1);

    auto* titleLabel = Gtk::manage(new Gtk::Label());
    titleLabel->set_text(title);
    titleLabel->set_xalign(0);
    titleLabel->set_line_wrap(true);
    setTextStyle(*titleLabel, TextStyles::listMain);
    titleLabel->set_margin_top(px(theme.scaledSize(24)));
    titleLabel->set_margin_start(px(theme.scaledSize(24)));
    titleLabel->set_margin_end(px(theme.scaledSize(24)));
    dialog->pack_start(*titleLabel, Gtk::PACK_SHRINK);

    auto* text = Gtk::manage(new TextWithLinks(message, TextStyles::chatMessage, TextStyles::chatMessageLink));
    text->set_margin_top(px(theme.scaledSize(16)));
    text->set_margin_start(px(theme.scaledSize(24)));
    text->set_margin_end(px(theme.scaledSize(24)));
    text->set_margin_bottom(px(theme.scaledSize(24)));
    text->set_max_width_chars(1);  // wrap at the dialog's width, not at the text's
    dialog->pack_start(*text, Gtk::PACK_SHRINK);

    auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(theme.scaledSize(8))));
    buttons->set_halign(Gtk::ALIGN_END);
    buttons->set_margin_start(px(theme.scaledSize(8)));
    buttons->set_margin_end(px(theme.scaledSize(8)));
    buttons->set_margin_bottom(px(theme.scaledSize(8)));
    PageStack* host = &context;
    Gtk::Button& ok = dialogButton(okButtonText);
    Gtk::Widget* self = dialog.get();
    ok.signal_clicked().connect([host, self, okButtonFunction] {
        // A closed dialog (its page closed with it) answers nothing.
        if (host->modal() != self) return;
        if (okButtonFunction)
            okButtonFunction();
        else
            host->closeModal();
    });
    buttons->pack_start(ok, Gtk::PACK_SHRINK);
    Gtk::Button* safe = &ok;
    if (cancelButtonText) {
        Gtk::Button& cancel = dialogButton(*cancelButtonText);
        cancel.signal_clicked().connect([host] { host->closeModal(); });
        buttons->pack_start(cancel, Gtk::PACK_SHRINK);
        safe = &cancel;
    }
    // The keyboard starts on the button that changes nothing: Enter takes it, Escape closes.
    safe->signal_map().connect([safe] { safe->grab_focus(); });
    dialog->pack_start(*buttons, Gtk::PACK_SHRINK);
    dialog->show_all();
    return dialog;
}

void AlertDialogManager::showAlertDialog(PageStack& context, const std::string& title, const std::string& message,
                                         std::optional<std::string> cancelButtonText,
                                         std::function<void()> okButtonFunction, std::string okButtonText) {
    context.showModal(getAlertDialog(context, title, message, std::move(cancelButtonText), std::move(okButtonFunction),
                                     std::move(okButtonText)));
}

}  // namespace korvel
