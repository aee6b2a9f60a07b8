#include <glibmm/main.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/window.h>

#include "Core/Assets.h"
#include "Core/Log.h"
#include "Session/UpdateManager.h"
#include "ViewControllers/SettingsViewController.h"

namespace korvel {

namespace {

// The libraries this program uses, with their licences.
constexpr const char* libraryLicences =
    "korvel uses the following libraries:\n\n"
    "GTK 3, GDK, GdkPixbuf - GNU Lesser General Public License 2.1 or later\n"
    "gtkmm, glibmm, cairomm, pangomm - GNU Lesser General Public License 2.1 or later\n"
    "GLib and GIO - GNU Lesser General Public License 2.1 or later\n"
    "Pango - GNU Lesser General Public License 2.0 or later\n"
    "Cairo - GNU Lesser General Public License 2.1 or Mozilla Public License 1.1\n"
    "libsoup 3 and glib-networking - GNU Lesser General Public License 2.0 or later\n"
    "libsecret - GNU Lesser General Public License 2.1 or later\n"
    "libnotify - GNU Lesser General Public License 2.1 or later\n"
    "ICU - Unicode License (Unicode, Inc. and others)\n"
    "JSON for Modern C++ (nlohmann/json) - MIT License\n"
    "ISRG Root X1 certificate - Let's Encrypt, public root certificate\n";

}  // namespace

void SettingsViewController::showAboutDialog(Gtk::Widget& context) {
    auto* dialog = new Gtk::AboutDialog();
    // get_toplevel() returns the topmost widget, which is not a window while the context stands
    // outside one. The cast then gives null and the dialog opens without a parent.
    if (auto* window = dynamic_cast<Gtk::Window*>(context.get_toplevel())) dialog->set_transient_for(*window);
    dialog->set_modal(true);
    dialog->set_program_name("korvel");
    dialog->set_version(std::string("v") + UpdateManager::version);
    dialog->set_comments("Corporate communication");
    dialog->set_copyright(
        "© korvel. All rights reserved.\nUse is subject to the terms of your organisation's "
        "agreement with the service provider.");
    dialog->set_license(libraryLicences);
    dialog->set_wrap_license(true);
    try {
        dialog->set_logo(Gdk::Pixbuf::create_from_file(assetPath("lib/Resources/app_icon_128.png")));
    } catch (const Glib::Error& e) {
        debugLog("about box icon not loaded: " + std::string(e.what()));
        dialog->set_logo_icon_name("korvel");
    }
    // Closing the dialog by the window manager also arrives here as a response. The delete waits
    // for an idle callback because the dialog is still emitting this signal and must not be
    // destroyed under it.
    dialog->signal_response().connect([dialog](int) {
        dialog->hide();
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
    });
    dialog->show();
}

}  // namespace korvel
