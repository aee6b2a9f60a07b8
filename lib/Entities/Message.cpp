/*
 * Decodes a message record and derives the row's text, name and picture from it. A missing id or a
 * mistyped plain field throws and rejects the message, whereas a faulty quote or attachment list
 * is logged and the rest is kept. The sender is stored as an id and looked up in UserManager
 * whenever the row asks for a name or image.
 */
#include "Entities/Message.h"

#include "Core/Log.h"
#include "EntityManagers/UserManager.h"

namespace korvel {

void Message::initWithJSONData(const nlohmann::json& map) {
    const auto& obj = json::object(map, "message");
    // The loop below appends, so decoding into the same object twice would otherwise list its
    // files twice.
    attachments.clear();
    entityId = json::requireInt(obj, "id");
    // An id of 0 or less does not count as a reply and leaves replyToID untouched.
    if (auto v = json::optInt(obj, "replyToID"); v && *v > 0) replyToID = *v;
    if (auto v = json::optString(obj, "text")) text = *v;
    if (auto v = json::optString(obj, "status")) status = *v;
    if (auto v = json::optString(obj, "subject")) subject = *v;
    if (auto v = json::optInt(obj, "sentTimestamp")) {
        sentTimestamp = *v;
        sentDate = DateTime::fromSeconds(*v);
    }
    if (auto v = json::optInt(obj, "senderID")) senderID = *v;
    if (const auto* quoted = json::member(obj, "quotedMessage")) {
        try {
            // This recurses: a quote inside the quote is decoded in the same way. A quote without
            // an id throws here, is caught, and leaves quotedMessage as it was.
            quotedMessage = std::make_shared<const Message>(*quoted);
        } catch (const std::exception& e) {
            debugLog(std::string("quoted message dropped: ") + e.what());
        }
    }
    if (const auto* action = json::member(obj, "action")) {
        // No try block surrounds this part, so an action that is not an object rejects the whole
        // message.
        const auto& a = json::object(*action, "action");
        // When both keys are present, "add" wins and "remove" is not read.
        if (auto add = json::optString(a, "add")) {
            actionType = MessageActionType::memberAdded;
            actionUserName = *add;
        } else if (auto remove = json::optString(a, "remove")) {
            actionType = MessageActionType::memberRemoved;
            actionUserName = *remove;
        }
    }
    if (const auto* list = json::member(obj, "attachments")) {
        try {
            if (!list->is_array()) throw json::DecodeError("\"attachments\" is not a list");
            // If the third of four items throws, the first two stay and the fourth is not read.
            for (const auto& item : *list) attachments.emplace_back(item);
        } catch (const std::exception& e) {
            // What was read before the fault stays.
            debugLog(std::string("attachments cut short: ") + e.what());
        }
    }
}

// Splits on thumbnailURL, so each attachment appears either here or in nonImageAttachments(), in
// its original order. The pointers aim into `attachments` and are valid while this message lives
// and that vector is unchanged.
std::vector<const FileAttachment*> Message::imageAttachments() const {
    std::vector<const FileAttachment*> out;
    for (const auto& a : attachments)
        if (a.thumbnailURL) out.push_back(&a);
    return out;
}

std::vector<const FileAttachment*> Message::nonImageAttachments() const {
    std::vector<const FileAttachment*> out;
    for (const auto& a : attachments)
        if (!a.thumbnailURL) out.push_back(&a);
    return out;
}

std::string Message::mainText() const {
    if (!text.empty()) return text;
    if (actionType == MessageActionType::memberAdded) return "+ " + actionUserName.value_or("");
    if (actionType == MessageActionType::memberRemoved) return "- " + actionUserName.value_or("");
    // Reached when there is neither text nor a member change. A file without a name leaves just
    // the symbol.
    if (const auto* first = mainFileAttachment()) return "📎 " + first->filename.value_or("");
    return text;
}

std::string Message::thumbnailText() const {
    auto sender = UserManager::instance().getById(senderID);
    return sender ? sender->displayName : "";
}

std::optional<std::string> Message::thumbnailUrl() const {
    auto sender = UserManager::instance().getById(senderID);
    return sender ? sender->imageURL : std::nullopt;
}

}  // namespace korvel
