#pragma once

#include <memory>

#include "Embedding/PluginRegistrar.h"
#include "Platform/UrlOpener.h"

namespace korvel {

// Links go to the desktop's default handler for their scheme.
class UrlOpenerPlugin : public UrlOpener {
public:
    static constexpr const char* kName = "UrlOpenerPlugin";
    static void registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar);

    explicit UrlOpenerPlugin(std::shared_ptr<PluginRegistrar> registrar);

    Task<bool> open(std::string uri) override;

private:
    std::shared_ptr<PluginRegistrar> registrar_;
};

}  // namespace korvel
