#pragma once

#include <memory>
#include <string>

namespace korvel {

class EngineView;

// A plug-in's handle on the view it was registered with. Plug-ins may keep it;
// it does not keep the view alive.
class PluginRegistrar {
public:
    PluginRegistrar(std::string pluginName, EngineView& view, std::weak_ptr<void> viewAlive);

    const std::string& pluginName() const { return pluginName_; }
    // The view, or nullptr once it has been destroyed.
    EngineView* view() const;

private:
    std::string pluginName_;
    EngineView* view_;
    std::weak_ptr<void> viewAlive_;
};

}  // namespace korvel
