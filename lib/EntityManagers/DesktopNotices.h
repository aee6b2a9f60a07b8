#pragma once

#include <cstdint>
#include <functional>

#include "Entities/IListEntity.h"
#include "Entities/Message.h"
#include "Service/DesktopNotifier.h"

namespace korvel {

class Event;

// What the stores have to say about desktop notifications, without knowing who
// shows them: the session layer installs the receivers. Unset ones hear nothing.
struct DesktopNotices {
    // After an update fetch: the items that arrived new and unread.
    std::function<void(const NewItems&)> newItems;
    // An event the user may want to be reminded of.
    std::function<void(const Event&)> eventKnown;
    // A chat at "only mentions" got messages that concern the user: the
    // newest of them, and how many.
    std::function<void(std::int64_t chatId, const MessagePtr& newest, std::int64_t count)> mentioned;
    // An item was read or answered: its desktop notification goes.
    std::function<void(NoticeKind kind, std::int64_t id)> withdraw;

    static DesktopNotices& receivers();
};

}  // namespace korvel
