#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class PageStack;

// The program's one kind of modal dialog: a title, a text with clickable
// addresses, "OK" and an optional cancel button.
class AlertDialogManager {
public:
    // The dialog view, to be shown with context.showModal(). Without
    // `okButtonFunction`, OK closes the dialog; with it, OK only calls the function
    // (which closes the dialog when it wants to). Cancel always closes it.
    static std::unique_ptr<Gtk::Widget> getAlertDialog(PageStack& context, const std::string& title,
                                                       const std::string& message,
                                                       std::optional<std::string> cancelButtonText = std::nullopt,
                                                       std::function<void()> okButtonFunction = nullptr,
                                                       std::string okButtonText = "OK");
    // getAlertDialog and show it.
    static void showAlertDialog(PageStack& context, const std::string& title, const std::string& message,
                                std::optional<std::string> cancelButtonText = std::nullopt,
                                std::function<void()> okButtonFunction = nullptr, std::string okButtonText = "OK");
};

}  // namespace korvel
