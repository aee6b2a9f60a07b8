/*
 * Turns a newest-first message list into display rows in a single pass. A day's label is held back
 * until the next day begins or the list ends, which places it after that day's messages.
 */
#include "ViewControllers/ChatRows.h"

#include <optional>

#include "Core/Clock.h"
#include "Entities/ListAction.h"
#include "Localization/DateFormatter.h"

namespace korvel {

std::vector<ChatRow> getItemsWithDateSeparators(const std::vector<MessagePtr>& messages,
                                                const std::string& dateLocale) {
    // The clock's microseconds are divided by 1000 because DateTime takes milliseconds.
    const std::string thisYear = DateFormatter::formatSkeleton(DateTime{Clock::nowMicros() / 1000}, "y", dateLocale);
    auto label = [&](DateTime date) {
        bool sameYear = DateFormatter::formatSkeleton(date, "y", dateLocale) == thisYear;
        return DateFormatter::formatSkeleton(date, sameYear ? "MMMMd" : "yMMMMd", dateLocale);
    };
    std::vector<ChatRow> rows;
    // Room for about one label per eight messages: 80 messages reserve 91 rows. More days only
    // make the vector grow.
    rows.reserve(messages.size() + messages.size() / 8 + 1);
    std::optional<std::string> dayKey;
    std::optional<DateTime> day;
    for (const MessagePtr& message : messages) {
        if (!message || !message->sentDate) continue;
        std::string key = DateFormatter::formatSkeleton(*message->sentDate, "yMd", dateLocale);
        // An empty dayKey differs from any key, so the first message opens a day without writing a
        // label. Two messages of Tuesday and one of Monday give Tue, Tue, label, Mon, label.
        if (key != dayKey) {
            if (day) rows.push_back(std::make_shared<Separator>(label(*day)));
            day = message->sentDate;
            dayKey = std::move(key);
        }
        rows.push_back(message);
    }
    if (day) rows.push_back(std::make_shared<Separator>(label(*day)));
    return rows;
}

}  // namespace korvel
