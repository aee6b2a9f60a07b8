#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Entities/IListEntity.h"
#include "Entities/Message.h"

namespace korvel {

using ChatRow = std::shared_ptr<const IListEntity>;

// The rows of a conversation, newest first: each day's messages followed by
// that day's label (a Separator), so that in the bottom-up list the label
// stands above its day. Messages without a sent date are left out. Labels are
// month and day in the current year, with the year otherwise, in `dateLocale`.
std::vector<ChatRow> getItemsWithDateSeparators(const std::vector<MessagePtr>& messages, const std::string& dateLocale);

// The same rows, kept from one change to the next: what is derived from the
// messages (each message's day, each day's label) is worked out once per
// message and day, and a day's label stays the same row, so the list sees
// only the rows that changed.
class ConversationRows {
public:
    const std::vector<ChatRow>& update(const std::vector<MessagePtr>& messages, const std::string& dateLocale);

private:
    std::string locale_;
    std::string thisYear_;
    // A message's day ("yMd"), by its id, with the time it was worked out for.
    std::unordered_map<std::int64_t, std::pair<std::int64_t, std::string>> days_;
    std::unordered_map<std::string, ChatRow> labels_;  // by day
    std::vector<ChatRow> rows_;
};

}  // namespace korvel
