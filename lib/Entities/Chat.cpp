/*
 * Builds a chat from JSON or from one other user and derives what its row shows: name, picture,
 * preview, time and badge. Members are stored as ids and looked up in UserManager when needed, so
 * parsing hands the users to it before deriving a name or picture from them. The latest message
 * and reaction feed the preview, while the sort date is kept apart and moves under its own rule.
 */
#include "Entities/Chat.h"

#include "Core/Log.h"
#include "Core/PlainText.h"
#include "EntityManagers/UserManager.h"

namespace korvel {

namespace {
// Accepts a value as text or as an integer, so "1" and 1 count alike; null or another type gives
// false.
bool isOneOf(const nlohmann::json* v, const char* text, std::int64_t number) {
    if (!v) return false;
    if (v->is_string()) return v->get<std::string>() == text;
    return json::isInt(*v) && v->get<std::int64_t>() == number;
}
}  // namespace

Chat::Chat(const UserPtr& otherUser) {
    const auto& own = UserManager::instance().ownUser();
    // Without both users the chat keeps its default values.
    if (!otherUser || !own) return;
    name = otherUser->displayName;
    imageURL = otherUser->imageURL;
    userIDs = {own->id(), otherUser->id()};
}

void Chat::initWithJSONData(const nlohmann::json& map) {
    const auto& obj = json::object(map, "chat");
    // Cleared so that parsing again does not append the members twice. Name and counts, in
    // contrast, keep their old values when the JSON gives none.
    userIDs.clear();
    entityId = json::requireInt(obj, "id");
    if (auto v = json::optString(obj, "name")) name = *v;
    isGroup = isOneOf(json::member(obj, "type"), "1", 1);
    if (auto v = json::optInt(obj, "unreadNotificationsCount")) unreadNotificationsCount = *v;
    if (auto v = json::optInt(obj, "silentNotificationsCount")) silentNotificationsCount = *v;
    // Notifications are off for 2 alone; a null or different status leaves them on.
    notificationsEnabled = !isOneOf(json::member(obj, "notificationStatus"), "2", 2);
    if (const auto* members = json::member(obj, "members")) {
        if (!members->is_array()) throw json::DecodeError("\"members\" is not a list");
        for (const auto& m : *members) {
            const auto& member = json::object(m, "member");
            if (const auto* u = json::member(member, "user"))
                if (auto user = UserManager::instance().parseUser(*u)) userIDs.push_back(user->id());
        }
    }
    if (const auto* v = json::member(obj, "lastMessage")) {
        // Kept for the row and a notification, which show only its start.
        auto message = std::make_shared<Message>(*v);
        // Shortened while the object is still mutable, since lastMessage points to a const
        // Message.
        message->text = previewCut(message->text);
        lastMessage = std::move(message);
    }
    if (const auto* v = json::member(obj, "lastReaction")) lastReaction = std::make_shared<const Message>(*v);
    if (auto v = json::optInt(obj, "lastMessageTimestamp")) lastMessageTimestamp = *v;
    if (auto v = json::optInt(obj, "chatSortTimestamp")) {
        sortTimestamp_ = *v;
        sortDate = DateTime::fromSeconds(*v);
    }
    // Needs isGroup and userIDs, so it has to follow the steps that set them.
    auto other = getOtherUser();
    if (name.empty()) {
        if (isGroup)
            name = _generateGroupName();
        else if (other)
            name = other->displayName;
    }
    // The other user's picture comes first so that the chat's own imageURL, if given, overrides
    // it.
    if (other) imageURL = other->imageURL;
    if (auto v = json::optString(obj, "imageURL")) imageURL = *v;
}

UserPtr Chat::getOtherUser() const {
    const auto& own = UserManager::instance().ownUser();
    // A direct chat has exactly two ids: with own id 7, {7, 12} leads to user 12. The result can
    // still be null if the lookup finds nobody.
    if (isGroup || userIDs.size() != 2 || !own) return nullptr;
    std::int64_t other = userIDs[0] == own->id() ? userIDs[1] : userIDs[0];
    return UserManager::instance().getById(other);
}

std::vector<UserPtr> Chat::getChatUsers() const {
    std::vector<UserPtr> users;
    for (auto id : userIDs)
        if (auto u = UserManager::instance().getById(id)) users.push_back(std::move(u));
    return users;
}

// Joins up to five display names with commas. The own user and ids without a known user are
// skipped and do not count towards the five.
std::string Chat::_generateGroupName() const {
    try {
        const auto& own = UserManager::instance().ownUser();
        std::int64_t ownId = own ? own->id() : 0;
        std::string result;
        int count = 0;
        for (auto id : userIDs) {
            if (id == ownId) continue;
            auto user = UserManager::instance().getById(id);
            if (!user) continue;
            if (count > 0) result += ", ";
            result += user->displayName;
            if (++count == 5) break;
        }
        return result;
    } catch (const std::exception& e) {
        debugLog(std::string("group name not generated: ") + e.what());
        return "";
    }
}

std::shared_ptr<const Message> Chat::getLatestContent() const {
    if (!lastMessage) return nullptr;
    // A missing timestamp counts as 0, and on equal times the message wins over the reaction.
    if (lastReaction && !lastReaction->isDeleted() &&
        lastMessage->sentTimestamp.value_or(0) < lastReaction->sentTimestamp.value_or(0))
        return lastReaction;
    return lastMessage;
}

std::optional<std::string> Chat::subText() const {
    auto latest = getLatestContent();
    if (!latest) return std::nullopt;
    return latest->mainText();
}

std::optional<DateTime> Chat::mainTime() const {
    // The message's date wins even when sortDate is later.
    if (lastMessage && lastMessage->sentDate) return lastMessage->sentDate;
    return sortDate;
}

std::optional<std::string> Chat::badgeString() const {
    // 99 unread gives "99" and 100 gives "…"; silent notifications show "…" only when nothing is
    // unread.
    if (unreadNotificationsCount >= 100) return "…";
    if (unreadNotificationsCount >= 1) return std::to_string(unreadNotificationsCount);
    if (silentNotificationsCount > 0) return "…";
    return std::nullopt;
}

void Chat::updateLastMessage(std::shared_ptr<const Message> message) {
    lastMessage = message;
    // The message is stored in any case, but a null, a reply or an undated one leaves the sort
    // position alone.
    if (!message || message->replyToID || !message->sentDate) return;
    // The sort date only moves forward here, so an older message cannot push the chat down.
    if (!sortDate || *sortDate < *message->sentDate) {
        sortDate = message->sentDate;
        sortTimestamp_ = message->sentTimestamp.value_or(0);
    }
}

}  // namespace korvel
