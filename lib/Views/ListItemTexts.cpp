/*
 * Chooses the second line of a list row and formats row dates. rowSubText takes the whole text
 * from fullRowSubText and cuts it for display, leaving the `special` mark alone. Chats and users
 * can replace the entity's own sub text; other entities keep it.
 */
#include "Views/ListItemTexts.h"

#include <glib.h>

#include "Core/Clock.h"
#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "Entities/User.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Localization/DateFormatter.h"
#include "Views/DisplayText.h"
#include "Views/OutboxTexts.h"
#include "Views/UiTexts.h"

namespace korvel {

std::optional<std::string> formatRowDate(std::optional<DateTime> time, std::optional<DateTime> endDateTime,
                                         const IListEntity* item) {
    return DateFormatter::formatDate(uiTexts(), time, endDateTime, item);
}

namespace {
RowSubText fullRowSubText(const IListEntity& entity);
}  // namespace

// A row shows one line: the rest of a long text would only cost layout time.
RowSubText rowSubText(const IListEntity& entity) {
    RowSubText sub = fullRowSubText(entity);
    sub.text = previewCut(sub.text);
    return sub;
}

namespace {
RowSubText fullRowSubText(const IListEntity& entity) {
    std::string plain = entity.subText().value_or("");
    if (const auto* chat = dynamic_cast<const Chat*>(&entity)) {
        std::string draft = MessageManager::instance().getMessageDraft(chat->id());
        // The order of these returns is the priority: a draft hides a queued text, and either
        // hides what the latest message says.
        if (!draft.empty()) return {uiText(Txt::draft) + ": " + draft, true};
        if (auto queued = outboxRowText(chat->id())) return {*queued, true};
        auto latest = chat->getLatestContent();
        // Without any content a group reports its creation, while other chats keep their plain sub
        // text.
        if (!latest) return chat->isGroup ? RowSubText{uiText(Txt::groupCreated), true} : RowSubText{plain, false};
        // Direction marks are taken out of the name so that they cannot reorder the words joined
        // to it.
        if (latest->actionType == MessageActionType::memberAdded)
            return {withoutBidiControls(latest->actionUserName.value_or("")) + uiText(Txt::memberAddedSuffix), true};
        if (latest->actionType == MessageActionType::memberRemoved)
            return {withoutBidiControls(latest->actionUserName.value_or("")) + uiText(Txt::memberRemovedSuffix), true};
        // A message with no action type and a reply id above 0 is shown as a reaction; a missing
        // id counts as 0 and is not. An unknown sender leaves the name empty.
        if (!latest->actionType && latest->replyToID.value_or(0) > 0) {
            auto sender = UserManager::instance().getById(latest->senderID);
            std::string name = sender ? withoutBidiControls(sender->displayName) : "";
            return {name + " " + uiText(Txt::reactedPrefix) + latest->text + uiText(Txt::reactedSuffix), true};
        }
        return {plain, false};
    }
    // A user without a last online time falls through to the plain text.
    if (const auto* user = dynamic_cast<const User*>(&entity); user && user->lastOnline)
        return {uiText(Txt::lastOnline) + " " + formatRowDate(user->lastOnline, std::nullopt, user).value_or(""),
                false};
    return {plain, false};
}

}  // namespace

}  // namespace korvel
