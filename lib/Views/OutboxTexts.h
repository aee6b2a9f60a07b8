#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

// Why a queued message was not sent, for "Not sent: …": the service's own
// words, or its error code; or that its files could not be read.
std::string refusalText(const std::string& reason);
// The chat list row's line for a chat whose newest message waits or was
// refused; none when nothing of the chat is queued.
std::optional<std::string> outboxRowText(std::int64_t chatId);
// "1 message has not been sent yet", "2 messages have not been sent yet".
std::string unsentMessagesText(std::size_t count);

}  // namespace korvel
