/*
 * Builds the sign-in form and runs one login attempt per submit. Enter in the password field and a
 * click on the button both end in login(), which starts the coroutine _login() with copies of the
 * typed values. What the user sees of a failure rests on errorShown_ and the text of error_: they
 * are set first, and rebuild() then turns them into a visible label and a marked password field.
 * Because the page can be destroyed while the coroutine waits, the page is touched only after a
 * check of the alive flag.
 */
#include "ViewControllers/LoginViewController.h"

#include <glib.h>
#include <gtkmm/window.h>

#include "Core/Assets.h"
#include "Core/Log.h"
#include "Core/NetFailure.h"
#include "EntityManagers/EntityManager.h"
#include "Net/ServiceConfig.h"
#include "Service/SettingsManager.h"
#include "Session/LoginManager.h"
#include "Session/UpdateManager.h"
#include "Views/Accessibility.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {
// Returns the text without leading and trailing whitespace, so " ann " gives "ann". g_strstrip()
// edits its argument in place and returns that same pointer, hence the private copy, which is
// freed only after the result has been taken into a std::string.
std::string trimmed(const std::string& text) {
    gchar* copy = g_strdup(text.c_str());
    std::string out = g_strstrip(copy);
    g_free(copy);
    return out;
}
// Maps a network failure to the phrase that ends the "cannot reach" message. The values none and
// other share the general phrase after the switch.
Txt causeText(NetFailure failure) {
    switch (failure) {
        case NetFailure::offline: return Txt::reachCauseOffline;
        case NetFailure::unknownHost: return Txt::reachCauseUnknownHost;
        case NetFailure::refused: return Txt::reachCauseRefused;
        case NetFailure::timedOut: return Txt::reachCauseTimedOut;
        case NetFailure::untrustedCertificate: return Txt::reachCauseUntrusted;
        case NetFailure::expiredCertificate: return Txt::reachCauseExpired;
        case NetFailure::wrongHostCertificate: return Txt::reachCauseWrongHost;
        case NetFailure::tls: return Txt::reachCauseTls;
        case NetFailure::none:
        case NetFailure::other: break;
    }
    return Txt::reachCauseOther;
}
}  // namespace

// Any status code other than noAnswer means the server did reply, so the credentials get the
// blame. Without an answer the cause comes from lastNetFailure(), which is read at the time of the
// call and not from the answer, so call this right after the failed request.
std::string LoginViewController::failureText(const Response& answer) {
    // "Invalid login" would blame the user's password for a network that is down.
    if (answer.statusCode() != Response::noAnswer) return uiText(Txt::invalidLogin);
    return uiText(Txt::cannotReach) + ServiceConfig::current().host + ": " + uiText(causeText(lastNetFailure()));
}

// Builds the widgets from top to bottom; the order of the pack_start() calls is the order on
// screen. The error state is applied last, by rebuild(), because show_all() has to run before it.
LoginViewController::LoginViewController() {
    const ATheme& theme = currentTheme();
    addClass(*this, "login");
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The scroller is no stop of its own: Tab goes to what it holds.
    set_can_focus(false);

    const int gap = px(theme.getTextPadding(Sizes::small));
    const int side = px(theme.getTextPadding(Sizes::large));
    column_.set_spacing(gap);
    column_.set_margin_start(side);
    column_.set_margin_end(side);
    column_.set_margin_top(px(theme.getTextPadding(Sizes::huge)));
    column_.set_margin_bottom(side);
    column_.set_valign(Gtk::ALIGN_START);

    try {
        // A fixed width: the logo does not follow the UI scaling.
        constexpr int logoWidth = 200;
        // The height of -1 leaves only the width fixed, and the height follows from the image's
        // proportions. A missing or unreadable file throws Glib::Error; the form then goes on
        // without a picture.
        auto logo = Gdk::Pixbuf::create_from_file(assetPath("lib/Resources/logo_login.png"), logoWidth, -1, true);
        logo_.set(logo);
    } catch (const Glib::Error& e) {
        debugLog("login logo not loaded: " + std::string(e.what()));
    }
    logo_.set_halign(Gtk::ALIGN_CENTER);
    logo_.set_margin_bottom(px(theme.getTextPadding(Sizes::large)));
    column_.pack_start(logo_, Gtk::PACK_SHRINK);

    auto label = [&](Gtk::Label& l, Txt text) {
        l.set_text(uiText(text));
        l.set_xalign(0);
        setTextStyle(l, TextStyles::loginLabel);
        column_.pack_start(l, Gtk::PACK_SHRINK);
    };
    label(usernameLabel_, Txt::email);
    setTextStyle(username_, TextStyles::loginLabel);
    username_.set_activates_default(false);
    // Enter in the login name only moves on to the password; Enter there submits.
    username_.signal_activate().connect([this] { password_.grab_focus(); });
    column_.pack_start(username_, Gtk::PACK_SHRINK);

    label(passwordLabel_, Txt::password);
    passwordLabel_.set_margin_top(gap);
    setTextStyle(password_, TextStyles::loginLabel);
    password_.set_visibility(false);
    password_.set_invisible_char(U'•');
    password_.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
    password_.signal_activate().connect([this] { login(); });
    column_.pack_start(password_, Gtk::PACK_SHRINK);
    labelWith(username_, usernameLabel_);
    labelWith(password_, passwordLabel_);

    error_.set_text(uiText(Txt::invalidLogin));
    error_.set_xalign(0);
    error_.set_line_wrap(true);
    // Selectable, so that the cause can be copied into a support request.
    error_.set_selectable(true);
    setTextStyle(error_, TextStyles::loginError);
    // Keeps show_all() below from revealing the label. Its visibility is decided in rebuild()
    // alone.
    error_.set_no_show_all(true);
    column_.pack_start(error_, Gtk::PACK_SHRINK);

    buttonLabel_.set_text(uiText(Txt::login));
    setTextStyle(buttonLabel_, TextStyles::loginButton);
    button_.add(buttonLabel_);
    addClass(button_, "login-button");
    button_.set_margin_top(px(theme.getTextPadding(Sizes::medium)));
    button_.signal_clicked().connect([this] { login(); });
    column_.pack_start(button_, Gtk::PACK_SHRINK);

    add(column_);
    show_all();
    // Typing starts in the login name.
    signal_map().connect([this] { username_.grab_focus(); });
    // Why a start with stored credentials ended here rather than signed in.
    if (SettingsManager::instance().storedLoginUnusable()) {
        // Only the state and the text are set here; the rebuild() that follows makes them visible.
        errorShown_ = true;
        error_.set_text(uiText(Txt::storedLoginUnusable));
    }
    rebuild();
}

// A running _login() holds only a weak_ptr to this flag. It expires when alive_ is destroyed with
// the other members, and from then on the coroutine leaves the page alone.
LoginViewController::~LoginViewController() {
    *alive_ = false;
}

// Brings the label and the password field's style class in line with errorShown_. It can be called
// repeatedly.
void LoginViewController::rebuild() {
    error_.set_visible(errorShown_);
    if (errorShown_)
        password_.get_style_context()->add_class("error");
    else
        password_.get_style_context()->remove_class("error");
}

// Expects rebuild() to have shown the label already. A page that is not mapped takes no focus, and
// without a window around it the cast gives nullptr, which counts as no focused field.
void LoginViewController::afterFailure() {
    announce(error_, error_.get_text());
    // Typing goes on in the password field, unless the user already went back to a field.
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    if (get_mapped() && focus != &username_ && focus != &password_) password_.grab_focus();
}

void LoginViewController::login() {
    // The error stays on screen until this attempt ends.
    errorShown_ = false;
    SettingsManager::instance().clearStoredLoginUnusable();
    // The field texts are copied now, so typing during the attempt does not change what is sent or
    // stored.
    spawn(_login(alive_, this, trimmed(username_.get_text()), trimmed(password_.get_text())));
}

// Static, with its arguments taken by value, so that the coroutine owns all it needs once the page
// is gone. After each co_await, self may be used only if alive has not expired; add the same check
// when adding a step that suspends.
Task<void> LoginViewController::_login(std::weak_ptr<bool> alive, LoginViewController* self, std::string username,
                                       std::string password) {
    EntityManager::instance().clearAll();
    Response answer = co_await LoginManager::instance().login(username, password);
    auto& settings = SettingsManager::instance();
    // Success is judged by whether a session id exists now, not by the status code of the answer.
    if (!LoginManager::sid()) {
        if (!alive.expired()) {
            self->errorShown_ = true;
            // The message is made before the save below suspends, while lastNetFailure() still
            // belongs to this attempt.
            self->error_.set_text(failureText(answer));
        }
        // Runs even when the page is gone, so a failed login leaves no stored credentials behind
        // in either case.
        settings.setValue("username", std::nullopt);
        settings.setValue("password", std::nullopt);
        co_await settings.save();
        // Checked again, since the page may have been destroyed during the save.
        if (!alive.expired()) {
            self->rebuild();
            self->afterFailure();
        }
        co_return;
    }
    // From here on self is not used, because the main screen may replace and destroy the login
    // page. The credentials are set before the fetch: MainViewController::rebuild() reads them to
    // choose between the two pages.
    settings.setValue("username", username);
    settings.setValue("password", password);
    co_await settings.save();
    // The main screen replaces this one as soon as the lists arrive.
    co_await EntityManager::instance().fetchAll(false);
    UpdateManager::instance().startForegroundUpdates();
}

}  // namespace korvel
