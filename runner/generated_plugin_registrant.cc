#include "generated_plugin_registrant.h"

#include "plugins/FileChooserPlugin.h"
#include "plugins/FileDropPlugin.h"
#include "plugins/FileOpenerPlugin.h"
#include "plugins/MultiWindowPlugin.h"
#include "plugins/UrlOpenerPlugin.h"

namespace korvel {

void registerPlugins(EngineView& registry) {
    const auto& args = registry.project().entrypointArguments();
    // A sub-window is an image viewer: no drops, no chooser, no links.
    bool subWindow = !args.empty() && args[0] == "multi_window";
    // Each registrar is handed over and let go; the plug-in keeps what it needs.
    if (!subWindow) FileDropPlugin::registerWithRegistrar(registry.getRegistrarForPlugin(FileDropPlugin::kName));
    MultiWindowPlugin::registerWithRegistrar(registry.getRegistrarForPlugin(MultiWindowPlugin::kName));
    if (subWindow) return;
    FileChooserPlugin::registerWithRegistrar(registry.getRegistrarForPlugin(FileChooserPlugin::kName));
    UrlOpenerPlugin::registerWithRegistrar(registry.getRegistrarForPlugin(UrlOpenerPlugin::kName));
    FileOpenerPlugin::registerWithRegistrar(registry.getRegistrarForPlugin(FileOpenerPlugin::kName));
}

}  // namespace korvel
