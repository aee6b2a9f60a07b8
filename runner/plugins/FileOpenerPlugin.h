#pragma once

#include <memory>

#include "Embedding/PluginRegistrar.h"
#include "Platform/FileOpener.h"

namespace korvel {

// Files go to the desktop's default application for their type (the OpenURI
// portal where sandboxed: GIO goes through it there), folders to the file
// manager's ShowItems.
class FileOpenerPlugin : public FileOpener {
public:
    static constexpr const char* kName = "FileOpenerPlugin";
    static void registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar);

    explicit FileOpenerPlugin(std::shared_ptr<PluginRegistrar> registrar);

    Task<bool> open(std::string path) override;
    Task<bool> showInFolder(std::string path) override;

private:
    std::shared_ptr<PluginRegistrar> registrar_;
};

}  // namespace korvel
