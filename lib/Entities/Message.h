/*
 * Keeps one chat entry with its files and an optional quoted message, and presents it as a list
 * row. The fields start with usable defaults, which initWithJSONData overwrites where the record
 * has a value. The message owns its attachments by value and shares the quote as a const pointer.
 */
#pragma once

#include <memory>
#include <vector>

#include "Entities/Attachments/FileAttachment.h"
#include "Entities/IListEntity.h"

namespace korvel {

// Decoding picks these from the keys "add" and "remove" of the action object, not from a number in
// the record.
enum class MessageActionType { memberAdded = 10, memberRemoved = 11 };

// A chat message, a member change notice, or a reaction (replyToID set).
class Message : public IListEntity, public IApiEntity {
public:
    Message() = default;
    explicit Message(const nlohmann::json& map) { initWithJSONData(map); }
    void initWithJSONData(const nlohmann::json& map) override;

    std::int64_t entityId = 0;
    std::string text;
    std::string subject;
    // Stays in place when the record has no status. isDeleted() needs the exact text "deleted".
    std::string status = "old";
    std::optional<std::int64_t> sentTimestamp;
    std::optional<DateTime> sentDate;
    std::optional<std::int64_t> replyToID;
    std::int64_t senderID = 0;
    std::optional<MessageActionType> actionType;
    std::optional<std::string> actionUserName;
    std::vector<FileAttachment> attachments;
    std::shared_ptr<const Message> quotedMessage;

    bool isDeleted() const { return status == "deleted"; }
    // Points into the vector, so adding or removing attachments can leave the pointer dangling.
    const FileAttachment* mainFileAttachment() const { return attachments.empty() ? nullptr : &attachments.front(); }
    std::vector<const FileAttachment*> imageAttachments() const;
    std::vector<const FileAttachment*> nonImageAttachments() const;

    std::int64_t id() const override { return entityId; }
    std::string mainText() const override;
    // The subject is a plain string, so this is never none; a message without a subject gives a
    // present but empty text.
    std::optional<std::string> subText() const override { return subject; }
    std::optional<DateTime> mainTime() const override { return sentDate; }
    std::optional<std::string> badgeString() const override { return std::nullopt; }
    std::string thumbnailText() const override;
    std::optional<std::string> thumbnailUrl() const override;
    std::optional<std::int64_t> sortTimestamp() const override { return sentTimestamp; }
    std::optional<std::int64_t> messageId() const override { return entityId; }
};

using MessagePtr = std::shared_ptr<Message>;

}  // namespace korvel
