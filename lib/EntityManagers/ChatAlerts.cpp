#include "EntityManagers/ChatAlerts.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "Core/Log.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/DesktopNotices.h"
#include "EntityManagers/Mentions.h"
#include "EntityManagers/UserManager.h"
#include "Service/SettingsManager.h"
#include "Store/AccountStore.h"
#include "Store/LocalStore.h"

namespace korvel {

namespace {

MentionTerms ownTerms() {
    const UserPtr& own = UserManager::instance().ownUser();
    const std::string keywords = SettingsManager::getV("alertWords").value_or("");
    if (!own) return MentionTerms({}, {}, keywords);
    std::string first = own->firstName;
    // An answer without the first name: the display name's first word.
    if (first.empty()) first = own->displayName.substr(0, own->displayName.find(' '));
    return MentionTerms(first, own->displayName, keywords);
}

}  // namespace

ChatAlerts& ChatAlerts::instance() {
    static ChatAlerts* alerts = new ChatAlerts();
    return *alerts;
}

AlertLevel ChatAlerts::level(const Chat& chat) const {
    if (chat.notificationsEnabled) return AlertLevel::all;
    auto kept = kept_.find(chat.id());
    return kept != kept_.end() && kept->second == int(AlertLevel::mentions) ? AlertLevel::mentions
                                                                            : AlertLevel::nothing;
}

Task<Response> ChatAlerts::setLevel(std::int64_t chatId, AlertLevel level) {
    ChatPtr chat = ChatManager::instance().getById(chatId);
    if (!chat) co_return Response();
    const bool mute = level != AlertLevel::all;
    Response response;
    if (chat->notificationsEnabled == mute) {
        response = co_await ChatManager::instance().toggleMuteStatus(chatId, mute);
        if (!response.success()) co_return response;
    } else {
        response = Response(0);
    }
    // Only the level the service cannot tell is kept.
    std::optional<int> kept;
    if (level == AlertLevel::mentions) kept = int(level);
    if (kept)
        kept_[chatId] = *kept;
    else
        kept_.erase(chatId);
    if (LocalStore* store = accountStore(); store && !store->setAlertLevel(chatId, kept))
        debugLog("alert level not kept for chat " + std::to_string(chatId));
    co_return response;
}

void ChatAlerts::noteNewMessages(const Chat& chat, std::int64_t sinceSeconds) {
    if (level(chat) != AlertLevel::mentions) return;
    auto [it, added] = pending_.emplace(chat.id(), sinceSeconds);
    // Still waiting since an earlier mark: that one holds.
    if (!added) it->second = std::min(it->second, sinceSeconds);
}

void ChatAlerts::checkMessages(std::int64_t chatId, const nlohmann::json& messages) {
    auto waiting = pending_.find(chatId);
    if (waiting == pending_.end()) return;
    const std::int64_t since = waiting->second;
    pending_.erase(waiting);
    ChatPtr chat = ChatManager::instance().getById(chatId);
    if (!chat || level(*chat) != AlertLevel::mentions || !messages.is_array()) return;
    const UserPtr& own = UserManager::instance().ownUser();
    const std::int64_t ownId = own ? own->id() : 0;
    const MentionTerms terms = ownTerms();
    MessagePtr newest;
    std::int64_t found = 0;
    for (const auto& item : messages) {
        try {
            auto message = std::make_shared<Message>(item);
            if (message->sentTimestamp.value_or(0) < since || !isMention(*message, ownId, terms)) continue;
            // A message is told once, whichever answer brings it again.
            if (!notified_.emplace(chatId, message->id()).second) continue;
            ++found;
            if (!newest || message->sentTimestamp.value_or(0) >= newest->sentTimestamp.value_or(0))
                newest = std::move(message);
        } catch (const std::exception& e) {
            debugLog(std::string("message not checked for mentions: ") + e.what());
        }
    }
    if (!newest) return;
    if (const auto& receiver = DesktopNotices::receivers().mentioned) receiver(chatId, newest, found);
}

void ChatAlerts::load() {
    clear();
    if (const LocalStore* store = accountStore()) kept_ = store->alertLevels();
}

void ChatAlerts::clear() {
    kept_.clear();
    pending_.clear();
    notified_.clear();
}

}  // namespace korvel
