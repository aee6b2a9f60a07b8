#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

#include "Core/Task.h"
#include "Entities/Chat.h"
#include "Net/Response.h"

namespace korvel {

// How much a chat may alert the user. The service knows only muted or not:
// "nothing" is its mute; "mentions" keeps the chat muted there too, and this
// program still notifies for what concerns the user (Mentions.h).
enum class AlertLevel { all = 0, mentions = 1, nothing = 2 };

// Each chat's level, kept per account in its local store, and the mention
// check of the new messages of the chats at "mentions".
class ChatAlerts {
public:
    static ChatAlerts& instance();

    // The service's mute decides between all and the two quiet levels; a
    // chat unmuted elsewhere is back at all, whatever was kept.
    AlertLevel level(const Chat& chat) const;
    // Mutes or unmutes on the service as the level needs, then keeps it.
    Task<Response> setLevel(std::int64_t chatId, AlertLevel level);

    // An update of the chat list brought a new last message for the chat:
    // what was sent since `sinceSeconds` (the list's previous mark) is
    // checked once the chat's new messages arrive, whichever request brings
    // them; an answer that fails leaves them to the next one.
    void noteNewMessages(const Chat& chat, std::int64_t sinceSeconds);
    // A chat's messages as the service sent them (an answer's "messages").
    void checkMessages(std::int64_t chatId, const nlohmann::json& messages);
    bool waitingForMessages(std::int64_t chatId) const { return pending_.count(chatId) > 0; }

    // The account's kept levels (after its store opened); forgets everything
    // of the account before.
    void load();
    void clear();

private:
    ChatAlerts() = default;
    std::map<std::int64_t, int> kept_;
    std::map<std::int64_t, std::int64_t> pending_;  // chat → sent since
    std::set<std::pair<std::int64_t, std::int64_t>> notified_;
};

}  // namespace korvel
