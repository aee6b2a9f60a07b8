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

const std::vector<ChatRow>& ConversationRows::update(const std::vector<MessagePtr>& messages,
                                                     const std::string& dateLocale) {
    const std::string thisYear = DateFormatter::formatSkeleton(DateTime{Clock::nowMicros() / 1000}, "y", dateLocale);
    if (dateLocale != locale_ || thisYear != thisYear_) {
        // Another language, or a new year (labels of this year leave out the year).
        days_.clear();
        labels_.clear();
        locale_ = dateLocale;
        thisYear_ = thisYear;
    }
    auto dayOf = [&](const Message& message) -> const std::string& {
        const std::int64_t at = message.sentDate->ms;
        auto& known = days_[message.id()];
        if (known.second.empty() || known.first != at)
            known = {at, DateFormatter::formatSkeleton(*message.sentDate, "yMd", dateLocale)};
        return known.second;
    };
    auto label = [&](const std::string& day, DateTime date) {
        ChatRow& row = labels_[day];
        if (!row) {
            bool sameYear = DateFormatter::formatSkeleton(date, "y", dateLocale) == thisYear_;
            row = std::make_shared<Separator>(
                DateFormatter::formatSkeleton(date, sameYear ? "MMMMd" : "yMMMMd", dateLocale));
        }
        return row;
    };
    rows_.clear();
    rows_.reserve(messages.size() + messages.size() / 8 + 1);
    const std::string* dayKey = nullptr;
    std::optional<DateTime> day;
    for (const MessagePtr& message : messages) {
        if (!message || !message->sentDate) continue;
        const std::string& key = dayOf(*message);
        if (!dayKey || key != *dayKey) {
            if (day) rows_.push_back(label(*dayKey, *day));
            day = message->sentDate;
            dayKey = &key;
        }
        rows_.push_back(message);
    }
    if (day) rows_.push_back(label(*dayKey, *day));
    return rows_;
}

}  // namespace korvel
