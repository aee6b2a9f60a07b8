/*
 * Passes a task to the installed body only after announceReady; until then the answer is false.
 */
#include "Background/BackgroundTaskHost.h"

namespace korvel {

Task<bool> BackgroundTaskHost::deliver(std::string name, std::optional<nlohmann::json> input) {
    if (!ready_ || !body_) co_return false;
    co_return co_await body_(std::move(name), std::move(input));
}

}  // namespace korvel
