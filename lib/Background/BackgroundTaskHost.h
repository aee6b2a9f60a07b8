#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Core/Task.h"

namespace korvel {

// Delivers background tasks to the application library and collects their
// answers. The library installs its task body with backgroundServiceCallback.
class BackgroundTaskHost {
public:
    using TaskBody = std::function<Task<bool>(std::string name, std::optional<nlohmann::json> input)>;

    void setTaskHandler(TaskBody body) { body_ = std::move(body); }
    void announceReady() { ready_ = true; }
    bool ready() const { return ready_; }

    // Runs the installed body for one task; false when none is installed.
    Task<bool> deliver(std::string name, std::optional<nlohmann::json> input = std::nullopt);

private:
    TaskBody body_;
    bool ready_ = false;
};

}  // namespace korvel
