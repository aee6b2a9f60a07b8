#pragma once

#include <string_view>

namespace korvel {

// The developers' debug log: one line per message on GLib's debug channel of the
// "korvel" domain, shown only when G_MESSAGES_DEBUG names it (or "all").
void debugLog(std::string_view message);

// Whether debug lines are currently written (saves building costly messages).
bool debugLogEnabled();

}  // namespace korvel
