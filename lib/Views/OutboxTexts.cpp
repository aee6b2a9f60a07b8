#include "Views/OutboxTexts.h"

#include <algorithm>
#include <cctype>

#include "EntityManagers/OutboxManager.h"
#include "Views/DisplayText.h"
#include "Views/UiTexts.h"

namespace korvel {

std::string refusalText(const std::string& reason) {
    if (reason == kFilesUnreadable) return uiText(Txt::outboxFilesUnreadable);
    if (reason == kSendCancelled) return uiText(Txt::outboxSendCancelled);
    const bool code = !reason.empty() &&
                      std::all_of(reason.begin(), reason.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (code) return uiText(Txt::outboxRefusedCode) + reason + ")";
    return withoutBidiControls(reason);
}

std::optional<std::string> outboxRowText(std::int64_t chatId) {
    auto& outbox = OutboxManager::instance();
    const auto shown = outbox.messages(chatId);
    if (shown.empty()) return std::nullopt;
    const OutboxEntry* entry = outbox.entry(OutboxManager::entryIdOf(*shown.front()));
    if (!entry) return std::nullopt;
    std::string text = entry->text;
    if (text.empty() && !entry->files.empty()) text = "📎 " + entry->files.front().name;
    const bool refused = entry->state == OutboxState::refused;
    const bool sending = !refused && outbox.isBusy(entry->id);
    return uiText(refused ? Txt::outboxNotSent : sending ? Txt::outboxSending : Txt::outboxWaiting) + ": " + text;
}

std::string unsentMessagesText(std::size_t count) {
    if (count == 1) return uiText(Txt::unsentOne);
    return std::to_string(count) + uiText(Txt::unsentManySuffix);
}

}  // namespace korvel
