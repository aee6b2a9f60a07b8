#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

// The desktop's notification service: show by id (a newer one with the same id
// replaces the older), withdraw one or all.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void show(std::int64_t id, const std::string& title, const std::string& body,
                      const std::string& payload) = 0;
    // Like show, with one more button beside the click (e.g. "Mark as read").
    // A service without buttons shows it plainly.
    virtual void showWithAction(std::int64_t id, const std::string& title, const std::string& body,
                                const std::string& payload, const std::string& /*actionLabel*/) {
        show(id, title, body, payload);
    }
    virtual void withdraw(std::int64_t id) = 0;
    virtual void withdrawAll() = 0;
    // The payload of the notification whose click started this process, if the
    // service can tell.
    virtual std::optional<std::string> launchPayload() { return std::nullopt; }
};

}  // namespace korvel
