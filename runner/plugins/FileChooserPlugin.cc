#include "plugins/FileChooserPlugin.h"

#include <glibmm/main.h>
#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

#include "Embedding/EngineView.h"
#include "Platform/Platform.h"

namespace korvel {

namespace {
// Answers from the main loop, as a chooser would.
void answerLater(FileChooser::Callback done, FileChoice choice) {
    Glib::signal_idle().connect_once([done = std::move(done), choice = std::move(choice)] { done(choice); });
}
}  // namespace

void FileChooserPlugin::registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar) {
    platform::setFileChooser(std::make_shared<FileChooserPlugin>(std::move(registrar)));
}

FileChooserPlugin::FileChooserPlugin(std::shared_ptr<PluginRegistrar> registrar) : registrar_(std::move(registrar)) {}

void FileChooserPlugin::chooseFiles(std::string title, Callback done) {
    if (chooser_) {
        answerLater(std::move(done), FileChoice{{}, "a file chooser is already open"});
        return;
    }
    EngineView* view = registrar_->view();
    auto* window = view ? dynamic_cast<Gtk::Window*>(view->get_toplevel()) : nullptr;
    if (!window) {
        answerLater(std::move(done), FileChoice{{}, "no window to open the file chooser on"});
        return;
    }
    chooser_ = Gtk::FileChooserNative::create(title, *window, Gtk::FILE_CHOOSER_ACTION_OPEN);
    chooser_->set_select_multiple(true);
    chooser_->set_modal(true);
    chooser_->signal_response().connect([this, done = std::move(done)](int response) {
        FileChoice choice;
        if (response == Gtk::RESPONSE_ACCEPT) choice.paths = chooser_->get_filenames();
        chooser_->hide();
        // Let go before answering (the answer may open the next chooser), but
        // free it only from the main loop: this handler belongs to it.
        Glib::signal_idle().connect_once([finished = std::move(chooser_)] {});
        done(std::move(choice));
    });
    chooser_->show();
}

void FileChooserPlugin::chooseSaveFile(std::string title, std::string suggestedName, Callback done) {
    EngineView* view = registrar_->view();
    auto* window = view ? dynamic_cast<Gtk::Window*>(view->get_toplevel()) : nullptr;
    if (chooser_ || !window) {
        answerLater(std::move(done), FileChoice{{}, chooser_ ? "a file chooser is already open" : "no window"});
        return;
    }
    chooser_ = Gtk::FileChooserNative::create(title, *window, Gtk::FILE_CHOOSER_ACTION_SAVE);
    chooser_->set_do_overwrite_confirmation(true);
    chooser_->set_current_name(suggestedName);
    chooser_->set_modal(true);
    chooser_->signal_response().connect([this, done = std::move(done)](int response) {
        FileChoice choice;
        if (response == Gtk::RESPONSE_ACCEPT) choice.paths = {chooser_->get_filename()};
        chooser_->hide();
        Glib::signal_idle().connect_once([finished = std::move(chooser_)] {});
        done(std::move(choice));
    });
    chooser_->show();
}

}  // namespace korvel
