#pragma once

#include "Embedding/EngineView.h"

namespace korvel {

// Registers the native plug-ins on the view's registry, in the order the
// library expects them: file drag-and-drop, multi-window, file chooser, URL
// opener. A sub-window gets the multi-window plug-in only.
void registerPlugins(EngineView& registry);

}  // namespace korvel
