#include "Core/Utf8.h"
#include "Entities/Event.h"
#include "Entities/Message.h"
#include "Entities/Notification.h"
#include "EntityManagers/UserManager.h"

namespace korvel {

namespace {

std::string trimmed(const std::string& s) {
    // Unicode white space as the service's texts may carry it (no-break spaces included).
    const char* begin = s.c_str();
    const char* end = begin + s.size();
    while (begin < end) {
        gunichar c = g_utf8_get_char_validated(begin, end - begin);
        if (c == gunichar(-1) || c == gunichar(-2) || !g_unichar_isspace(c)) break;
        begin = utf8Next(begin);
    }
    while (end > begin) {
        const char* prev = g_utf8_find_prev_char(begin, end);
        if (!prev) break;
        gunichar c = g_utf8_get_char_validated(prev, end - prev);
        if (c == gunichar(-1) || c == gunichar(-2) || !g_unichar_isspace(c)) break;
        end = prev;
    }
    return std::string(begin, end);
}

// An absent key and a text that is no number both give none; a caller that must tell them apart
// checks member() first.
std::optional<std::int64_t> optNumberOrText(const nlohmann::json& obj, const char* key) {
    const auto* v = json::member(obj, key);
    return v ? json::numberOrNumericText(*v) : std::nullopt;
}

// Sets creator id and image from an embedded creator record.
void readCreator(const nlohmann::json& obj, std::optional<std::int64_t>& creatorID,
                 std::optional<std::string>& creatorImageURL) {
    if (const auto* c = json::member(obj, "creator")) {
        // Without a creator, or when parsing yields no user, both outputs keep their values.
        // Otherwise both are replaced, and a user without an image resets the image to none.
        if (auto user = UserManager::instance().parseUser(*c)) {
            creatorID = user->id();
            creatorImageURL = user->imageURL;
        }
    }
}

}  // namespace

void Notification::initWithJSONData(const nlohmann::json& map) {
    const auto& obj = json::object(map, "notification");
    entityId = json::requireInt(obj, "id");
    if (const auto* s = json::member(obj, "status"))
        isUnread = (s->is_string() && s->get<std::string>() == "0") || (json::isInt(*s) && s->get<std::int64_t>() == 0);
    if (auto v = json::optInt(obj, "creationTimestamp")) {
        creationTimestamp = *v;
        creationDate = DateTime::fromSeconds(*v);
    }
    readCreator(obj, creatorID, creatorImageURL);
    // Must come before the branches below, because isHidden() reads the type. A type that is
    // present but not numeric becomes 0, which is not hidden.
    if (json::member(obj, "type")) type = optNumberOrText(obj, "type").value_or(0);
    refObjectID = optNumberOrText(obj, "refObjectID");
    listenerMessageID = optNumberOrText(obj, "listenerMessageID");
    if (const auto* m = json::member(obj, "message")) {
        // A malformed message throws from here and rejects the whole notification.
        Message message(*m);
        if (message.id() > 0) messageId_ = message.id();
        // The subject is preferred, then the text, then the title already held: subject "Plan"
        // with text "See below" gives "Plan".
        title = !message.subject.empty() ? message.subject : !message.text.empty() ? message.text : title;
        title = trimmed(title);
    } else if (const auto* t = json::member(obj, "task")) {
        isTask = true;
        if (auto v = json::optString(json::object(*t, "task"), "title")) title = *v;
        if (json::member(obj, "mainMessageID")) messageId_ = optNumberOrText(obj, "mainMessageID");
    } else if (json::member(obj, "notificationMessageID") && isHidden()) {
        messageId_ = optNumberOrText(obj, "notificationMessageID");
    }
}

std::string Notification::mainText() const {
    auto creator = UserManager::instance().getById(creatorID);
    return creator ? creator->displayName : "";
}

std::optional<std::string> Notification::subText() const {
    return isTask ? "🔨 " + title : title;
}

std::optional<std::string> Notification::badgeString() const {
    if (!isUnread) return std::nullopt;
    // An unread group of 1 gets a plain dot and a group of 3 gets "3"; a read one has left above
    // whatever its count.
    if (groupCount < 2) return std::string();
    return std::to_string(groupCount);
}

void Event::initWithJSONData(const nlohmann::json& map) {
    const auto& obj = json::object(map, "event");
    entityId = json::requireInt(obj, "id");
    if (auto v = json::optString(obj, "title")) title = *v;
    json::optString(obj, "description");  // type-checked only
    location = json::optString(obj, "location");
    if (auto v = json::optInt(obj, "startTimestamp")) {
        startTimestamp = *v;
        startDate = DateTime::fromSeconds(*v);
    }
    // More lenient than the start time: an end sent as text is skipped, while a start sent as text
    // throws.
    if (const auto* v = json::member(obj, "endTimestamp"); v && json::isInt(*v)) {
        endTimestamp = v->get<std::int64_t>();
        endDate = DateTime::fromSeconds(*endTimestamp);
    }
    readCreator(obj, creatorID, creatorImageURL);
    if (const auto* m = json::member(obj, "message")) {
        Message message(*m);
        if (message.id() > 0) messageId_ = message.id();
    }
    json::optBool(obj, "isAllDayEvent");  // type-checked only
    // Accepts 1 as well as "1". Text that is no number becomes 0, so no invitation badge appears.
    if (json::member(obj, "userStatus")) userStatus = optNumberOrText(obj, "userStatus").value_or(0);
}

}  // namespace korvel
