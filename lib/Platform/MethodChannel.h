#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

// Named channels on which a native host may call into the library: a method
// name and its arguments (bytes travel as JSON binary values).
namespace korvel::platform {

struct MethodCall {
    std::string method;
    nlohmann::json arguments;
};

using MethodHandler = std::function<void(const MethodCall&)>;
using MethodHandlerId = unsigned;

// Makes `handler` the channel's one handler, replacing an earlier one.
MethodHandlerId setMethodCallHandler(const std::string& channel, MethodHandler handler);
// Removes the channel's handler if it is still the one registered under `id`.
void removeMethodCallHandler(const std::string& channel, MethodHandlerId id);
// Hands a call to the channel's handler; false when the channel has none.
bool invokeMethod(const std::string& channel, const MethodCall& call);

}  // namespace korvel::platform
