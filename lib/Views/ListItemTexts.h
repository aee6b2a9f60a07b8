#pragma once

#include <optional>
#include <string>

#include "Core/DateTime.h"
#include "Entities/IListEntity.h"

namespace korvel {

// The second line of a list row: the entity's sub text, or one of the texts
// that replace it (a draft, a group change, a reaction, a user's last online
// time). `special` ones are shown in the listSubSpecialAction style.
struct RowSubText {
    std::string text;
    bool special = false;
};
RowSubText rowSubText(const IListEntity& entity);

// The short date of a row, for the list entity `item` (events show day and
// time, or "until …" with an end); none when `time` is none.
std::optional<std::string> formatRowDate(std::optional<DateTime> time, std::optional<DateTime> endDateTime,
                                         const IListEntity* item);

}  // namespace korvel
