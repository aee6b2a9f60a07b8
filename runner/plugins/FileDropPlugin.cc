#include "plugins/FileDropPlugin.h"

#include <glib.h>
#include <gtkmm/selectiondata.h>

#include "Embedding/EngineView.h"
#include "Platform/Platform.h"

namespace korvel {

void FileDropPlugin::registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar) {
    platform::setFileDropTarget(std::make_shared<FileDropPlugin>(std::move(registrar)));
}

FileDropPlugin::FileDropPlugin(std::shared_ptr<PluginRegistrar> registrar) : registrar_(std::move(registrar)) {
    EngineView* view = registrar_->view();
    if (!view) return;
    view->drag_dest_set({Gtk::TargetEntry("text/uri-list")}, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);
    // GTK reports motion over and over; a drag enters once until it leaves.
    view->signal_drag_motion().connect([this](const Glib::RefPtr<Gdk::DragContext>&, int, int, guint) {
        if (!inside_) {
            inside_ = true;
            dragEntered();
        }
        return false;
    });
    // Also sent right before a drop.
    view->signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::DragContext>&, guint) {
        inside_ = false;
        dragLeft();
    });
    view->signal_drag_data_received().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, int, int, const Gtk::SelectionData& data, guint, guint) {
            std::vector<std::string> paths;
            for (const Glib::ustring& uri : data.get_uris()) {
                // Only files of this machine can be read for upload (a file
                // URI may name another host), and a folder cannot be sent.
                char* host = nullptr;
                char* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
                if (path && (!host || g_str_equal(host, "localhost")) && !g_file_test(path, G_FILE_TEST_IS_DIR))
                    paths.emplace_back(path);
                g_free(path);
                g_free(host);
            }
            filesDropped(std::move(paths));
        });
}

}  // namespace korvel
