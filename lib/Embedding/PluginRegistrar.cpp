/*
 * Hands out the raw view pointer only while the weak token supplied with it has not expired.
 */
#include "Embedding/PluginRegistrar.h"

namespace korvel {

PluginRegistrar::PluginRegistrar(std::string pluginName, EngineView& view, std::weak_ptr<void> viewAlive)
    : pluginName_(std::move(pluginName)), view_(&view), viewAlive_(std::move(viewAlive)) {}

EngineView* PluginRegistrar::view() const {
    return viewAlive_.expired() ? nullptr : view_;
}

}  // namespace korvel
