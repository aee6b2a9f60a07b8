#pragma once

#include <memory>

#include "Embedding/PluginRegistrar.h"
#include "Platform/FileDropTarget.h"

namespace korvel {

// Files dragged from the desktop (text/uri-list) onto the engine view.
class FileDropPlugin : public FileDropTarget {
public:
    static constexpr const char* kName = "FileDropPlugin";
    static void registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar);

    explicit FileDropPlugin(std::shared_ptr<PluginRegistrar> registrar);

private:
    std::shared_ptr<PluginRegistrar> registrar_;
    bool inside_ = false;
};

}  // namespace korvel
