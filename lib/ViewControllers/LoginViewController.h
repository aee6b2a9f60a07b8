#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <string>

#include "Core/Task.h"
#include "Net/Response.h"

namespace korvel {

// The sign-in form: login name, password and the login button on the brand
// background. A failed login shows "Invalid login", or which host could not be
// reached and why, and forgets stored credentials.
class LoginViewController : public Gtk::ScrolledWindow {
public:
    LoginViewController();
    ~LoginViewController() override;

    // As the button does.
    void login();

    Gtk::Entry& usernameField() { return username_; }
    Gtk::Entry& passwordField() { return password_; }
    Gtk::Button& loginButton() { return button_; }
    bool errorShown() const { return errorShown_; }
    const Gtk::Image& logo() const { return logo_; }
    std::string errorText() const { return error_.get_visible() ? std::string(error_.get_text()) : std::string(); }

    // What a failed sign-in says under the password.
    static std::string failureText(const Response& answer);

private:
    void rebuild();
    // Says the error and puts the focus back into the form.
    void afterFailure();
    static Task<void> _login(std::weak_ptr<bool> alive, LoginViewController* self, std::string username,
                             std::string password);

    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Image logo_;
    Gtk::Label usernameLabel_, passwordLabel_, error_;
    Gtk::Entry username_, password_;
    Gtk::Button button_;
    Gtk::Label buttonLabel_;
    bool errorShown_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
