#include "Views/ListItemTexts.h"

#include <glib.h>

#include "Core/Clock.h"
#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "Entities/User.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/UserManager.h"
#include "Views/UiTexts.h"
#include "main.h"

namespace korvel {

namespace {

// Stand-in short dates until the shared date formatter is in place: the same
// three forms (month and year, month and day, time of day) in the system
// locale's English or German order.
std::string formatPattern(const DateTime& time, const char* pattern) {
    GDateTime* local = time.toLocal();
    gchar* text = g_date_time_format(local, pattern);
    std::string out = text ? text : "";
    g_free(text);
    g_date_time_unref(local);
    return out;
}
bool germanDates() {
    return systemLocale().rfind("de", 0) == 0;
}
std::string yMMM(const DateTime& t) {
    return formatPattern(t, "%b %Y");
}
std::string MMMd(const DateTime& t) {
    return formatPattern(t, germanDates() ? "%-d. %b" : "%b %-d");
}
std::string jm(const DateTime& t) {
    return formatPattern(t, germanDates() ? "%H:%M" : "%-I:%M %p");
}

std::optional<std::string> interimFormatDate(std::optional<DateTime> time, std::optional<DateTime> end,
                                             const IListEntity* item) {
    if (!time) return std::nullopt;
    if (!dynamic_cast<const Event*>(item)) {
        GDateTime* now = Clock::nowLocal();
        GDateTime* local = time->toLocal();
        int year = g_date_time_get_year(local), nowYear = g_date_time_get_year(now);
        bool today = year == nowYear && g_date_time_get_day_of_year(local) == g_date_time_get_day_of_year(now);
        g_date_time_unref(local);
        g_date_time_unref(now);
        if (year < nowYear) return yMMM(*time);
        return today ? jm(*time) : MMMd(*time);
    }
    if (!end) return MMMd(*time) + ", " + jm(*time);
    std::string endText = MMMd(*time) == MMMd(*end) ? jm(*end) : MMMd(*end) + ", " + jm(*end);
    return uiText(Txt::until) + " " + endText;
}

}  // namespace

std::optional<std::string> formatRowDate(std::optional<DateTime> time, std::optional<DateTime> endDateTime,
                                         const IListEntity* item) {
    return interimFormatDate(time, endDateTime, item);
}

RowSubText rowSubText(const IListEntity& entity) {
    std::string plain = entity.subText().value_or("");
    if (const auto* chat = dynamic_cast<const Chat*>(&entity)) {
        std::string draft = MessageManager::instance().getMessageDraft(chat->id());
        if (!draft.empty()) return {uiText(Txt::draft) + ": " + draft, true};
        auto latest = chat->getLatestContent();
        if (!latest) return chat->isGroup ? RowSubText{uiText(Txt::groupCreated), true} : RowSubText{plain, false};
        if (latest->actionType == MessageActionType::memberAdded)
            return {latest->actionUserName.value_or("") + uiText(Txt::memberAddedSuffix), true};
        if (latest->actionType == MessageActionType::memberRemoved)
            return {latest->actionUserName.value_or("") + uiText(Txt::memberRemovedSuffix), true};
        if (!latest->actionType && latest->replyToID.value_or(0) > 0) {
            auto sender = UserManager::instance().getById(latest->senderID);
            std::string name = sender ? sender->displayName : "";
            return {name + " " + uiText(Txt::reactedPrefix) + latest->text + uiText(Txt::reactedSuffix), true};
        }
        return {plain, false};
    }
    if (const auto* user = dynamic_cast<const User*>(&entity); user && user->lastOnline)
        return {uiText(Txt::lastOnline) + " " + formatRowDate(user->lastOnline, std::nullopt, user).value_or(""),
                false};
    return {plain, false};
}

}  // namespace korvel
