// One service answer through every entity decoder that reads its lists:
// chats, users, messages, notifications and events. A record either decodes
// or is refused with an exception; what decodes answers every accessor a list
// row uses.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "Entities/Message.h"
#include "Entities/Notification.h"
#include "Entities/User.h"
#include "EntityManagers/UserManager.h"
#include "FuzzTarget.h"
#include "Net/Response.h"

namespace {

using korvel::json::Json;

// Calls the accessors for their side effects on odd records, such as a crash or an exception; the
// values don't matter.
void readRow(const korvel::IListEntity& e) {
    (void)e.mainText();
    (void)e.subText();
    (void)e.mainTime();
    (void)e.badgeString();
    (void)e.thumbnailText();
    (void)e.thumbnailUrl();
    (void)e.sortTimestamp();
    (void)e.messageId();
}

template <class Entity, class Visit>
void decodeEach(const Json* list, Visit visit) {
    // The answer has no such element.
    if (!list) return;
    // The accessors run inside the try as well, so an exception from them counts as a refusal.
    // Anything not derived from std::exception ends the run.
    auto one = [&](const Json& item) {
        try {
            Entity entity(item);
            readRow(entity);
            visit(entity);
        } catch (const std::exception&) {
            // Refused records are skipped by the stores as well.
        }
    };
    // A value that isn't an array is taken as one record, which suits "conversation".
    if (list->is_array())
        for (const auto& item : *list) one(item);
    else
        one(*list);
}

void readChat(const korvel::Chat& chat) {
    (void)chat.getOtherUser();
    (void)chat.getChatUsers();
    (void)chat.getLatestContent();
}

void readMessage(const korvel::Message& message) {
    (void)message.imageAttachments();
    (void)message.nonImageAttachments();
    (void)message.mainFileAttachment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvel::Response response;
    try {
        // The size is passed along because the input has no terminating null.
        response = korvel::Response::fromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const korvel::ResponseError&) {
        return 0;
    }
    // The manager lives on between inputs; without clearing it, a result could depend on the
    // inputs before and not be repeatable.
    auto& users = korvel::UserManager::instance();
    users.clearAll();
    users.setOwnUser(nullptr);
    // Comes before the lists, so chats are read with the user from the login already known.
    if (const Json* login = response.getElement("login"); login && login->is_object())
        if (const auto* user = korvel::json::member(*login, "user")) users.parseUser(*user, true);

    // For types where the row accessors are all there is to read.
    auto none = [](const auto&) {};
    decodeEach<korvel::User>(response.getElement("users"), [&](const korvel::User& u) { (void)u.displayName; });
    decodeEach<korvel::Chat>(response.getElement("conversations"), readChat);
    decodeEach<korvel::Chat>(response.getElement("conversation"), readChat);
    decodeEach<korvel::Message>(response.getElement("messages"), readMessage);
    decodeEach<korvel::Notification>(response.getElement("notifications"), none);
    decodeEach<korvel::Event>(response.getElement("events"), none);
    return 0;
}
