#pragma once

#include <gtkmm/filechoosernative.h>

#include <memory>

#include "Embedding/PluginRegistrar.h"
#include "Platform/FileChooser.h"

namespace korvel {

// The desktop's file chooser (a portal where there is one), modal on the
// engine view's window, for several files of any type.
class FileChooserPlugin : public FileChooser {
public:
    static constexpr const char* kName = "FileChooserPlugin";
    static void registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar);

    explicit FileChooserPlugin(std::shared_ptr<PluginRegistrar> registrar);

    void chooseFiles(std::string title, Callback done) override;
    void chooseSaveFile(std::string title, std::string suggestedName, Callback done) override;

private:
    std::shared_ptr<PluginRegistrar> registrar_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
};

}  // namespace korvel
