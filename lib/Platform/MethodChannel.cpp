/*
 * Keeps a process-wide map from channel name to one handler and its id. Registering overwrites the
 * entry, and a call is passed on synchronously to a copy of the handler found there.
 */
#include "Platform/MethodChannel.h"

#include <map>

namespace korvel::platform {

namespace {
struct Registered {
    MethodHandlerId id;
    MethodHandler handler;
};

std::map<std::string, Registered>& channels() {
    static auto* c = new std::map<std::string, Registered>;
    return *c;
}
}  // namespace

MethodHandlerId setMethodCallHandler(const std::string& channel, MethodHandler handler) {
    static MethodHandlerId next = 1;
    MethodHandlerId id = next++;
    channels()[channel] = Registered{id, std::move(handler)};
    return id;
}

void removeMethodCallHandler(const std::string& channel, MethodHandlerId id) {
    auto it = channels().find(channel);
    // The id check keeps a late removal harmless: if handler 1 was replaced by 2, removing 1
    // leaves 2 registered.
    if (it != channels().end() && it->second.id == id) channels().erase(it);
}

bool invokeMethod(const std::string& channel, const MethodCall& call) {
    auto it = channels().find(channel);
    if (it == channels().end()) return false;
    // The handler may remove itself.
    MethodHandler handler = it->second.handler;
    handler(call);
    return true;
}

}  // namespace korvel::platform
