#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

// What a desktop notification is about. Chats, posts (and tasks) and events
// number their ids each from 1, so a bare id names more than one of them.
enum class NoticeKind { chat, post, event };

// The desktop id of the notification about one entity: "chat-5",
// "notification-5", "event-5".
inline std::string noticeId(NoticeKind kind, std::int64_t id) {
    const char* prefix = kind == NoticeKind::chat ? "chat-" : kind == NoticeKind::post ? "notification-" : "event-";
    return prefix + std::to_string(id);
}

// The desktop's notification service: show by id (a newer one with the same id
// replaces the older), withdraw one or all.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void show(const std::string& id, const std::string& title, const std::string& body,
                      const std::string& payload) = 0;
    // Like show, with one more button beside the click (e.g. "Mark as read").
    // A service without buttons shows it plainly.
    virtual void showWithAction(const std::string& id, const std::string& title, const std::string& body,
                                const std::string& payload, const std::string& /*actionLabel*/) {
        show(id, title, body, payload);
    }
    virtual void withdraw(const std::string& id) = 0;
    virtual void withdrawAll() = 0;
    // The payload of the notification whose click started this process, if the
    // service can tell.
    virtual std::optional<std::string> launchPayload() { return std::nullopt; }
};

}  // namespace korvel
