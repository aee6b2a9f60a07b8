#pragma once

#include <memory>
#include <string>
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

}  // namespace korvel
