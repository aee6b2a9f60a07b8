#include "EntityManagers/EntityManager.h"

#include <algorithm>
#include <array>

#include "Core/Async.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Entities/Chat.h"
#include "Entities/Event.h"
#include "EntityManagers/ChatManager.h"
#include "EntityManagers/DesktopNotices.h"
#include "EntityManagers/EventManager.h"
#include "EntityManagers/FetchRetry.h"
#include "EntityManagers/ListCache.h"
#include "EntityManagers/MessageManager.h"
#include "EntityManagers/NotificationManager.h"
#include "EntityManagers/UserManager.h"
#include "Net/ServiceConfig.h"
#include "Net/SessionState.h"
#include "Platform/UrlOpener.h"
#include "Service/AppStateManager.h"
#include "Service/NotifierManager.h"
#include "Service/SettingsManager.h"
#include "Store/AccountStore.h"

namespace korvel {

EntityManager& EntityManager::instance() {
    static EntityManager* manager = new EntityManager();
    return *manager;
}

// Everyone gets the same changeable set. Its functions start empty, and calling an empty
// std::function throws, so senders test one first.
DesktopNotices& DesktopNotices::receivers() {
    static DesktopNotices notices;
    return notices;
}

namespace {

// Has to match the number of FetchList values, which must run from 0 without gaps: the code casts
// between list and index both ways.
constexpr std::size_t listCount = 4;

// One list's failures in a row and its waiting GLib source; timer 0 means that none is waiting.
struct Retry {
    FetchList list = FetchList::chats;
    unsigned failures = 0;
    guint timer = 0;
};

// The elements must keep their addresses, because a running timer holds a pointer to its own.
std::array<Retry, listCount>& retries() {
    static std::array<Retry, listCount> all = [] {
        std::array<Retry, listCount> made;
        for (std::size_t i = 0; i < listCount; ++i) made[i].list = FetchList(i);
        return made;
    }();
    return all;
}

FetchRetryDelays& retryDelays() {
    static FetchRetryDelays delays;
    return delays;
}

void cancelRetries() {
    for (auto& retry : retries()) {
        // The id is zeroed as it is taken, so the same source is never removed twice.
        if (retry.timer) g_source_remove(std::exchange(retry.timer, 0));
        retry.failures = 0;
    }
}

// A raised failure of one list (a spoilt answer) is that list's failure only.
Task<Response> caught(Task<Response> request) {
    // The exception surfaces at this co_await. Left uncaught, it would reach fetchLists through
    // whenAll and spoil the outcome of the other lists too.
    try {
        co_return co_await std::move(request);
    } catch (const std::exception& e) {
        debugLog(std::string("list not fetched: ") + e.what());
        co_return Response();
    }
}

// The lists asked for in one fetch collect into the same items. The unread count takes neither
// items nor updatesOnly.
Task<Response> fetchList(FetchList list, bool updatesOnly, NewItems items) {
    switch (list) {
        case FetchList::chats:
            return ChatManager::instance().fetchChats({.updatesOnly = updatesOnly, .notificationItems = items});
        case FetchList::events: return EventManager::instance().fetchEvents(items, updatesOnly);
        case FetchList::notifications:
            return NotificationManager::instance().fetchNotifications(
                {.updatesOnly = updatesOnly, .notificationItems = items});
        case FetchList::unreadCount: break;
    }
    return NotificationManager::instance().countUnreadNotifications();
}

// Declared ahead because the calls form a circle: fetchLists notes an outcome, that sets a timer,
// and the timer calls fetchLists.
Task<bool> fetchLists(std::vector<FetchList> lists, bool updatesOnly);

gboolean onRetry(gpointer data) {
    auto* retry = static_cast<Retry*>(data);
    // GLib drops the source when this function returns, so the id must be forgotten before
    // noteOutcome could try to remove it. From here on fetchRetryPending says no, even while the
    // repeated request is away.
    retry->timer = 0;
    // Updates from the kept mark; a list that never arrived is fetched in full.
    bool updatesOnly = true;
    if (retry->list == FetchList::chats) updatesOnly = ChatManager::instance().lastFetchedTimestamp.has_value();
    if (retry->list == FetchList::events) updatesOnly = EventManager::instance().lastFetchedTimestamp.has_value();
    if (retry->list == FetchList::notifications)
        updatesOnly = NotificationManager::instance().lastFetchedTimestamp.has_value();
    spawn(fetchLists({retry->list}, updatesOnly));
    return G_SOURCE_REMOVE;
}

// Leaves a list with one waiting timer at most: the old one goes first, and a new one is set only
// after a failure.
void noteOutcome(FetchList list, bool fetched) {
    Retry& retry = retries()[std::size_t(list)];
    if (retry.timer) g_source_remove(std::exchange(retry.timer, 0));
    if (fetched) {
        retry.failures = 0;
        return;
    }
    ++retry.failures;
    const FetchRetryDelays& delays = retryDelays();
    double delay = delays.firstMs;
    // Doubles once for each failure after the first. If firstMs were 1000 and longestMs 10000, the
    // base delays would be 1000, 2000, 4000, 8000 and then 16000, which the next line cuts to
    // 10000.
    for (unsigned i = 1; i < retry.failures && delay < delays.longestMs; ++i) delay *= 2;
    // Up to a quarter is added at random so that retries do not fall together. The cap is applied
    // afterwards, so longestMs is never exceeded.
    delay = std::min(delay * g_random_double_range(1.0, 1.25), double(delays.longestMs));
    retry.timer = g_timeout_add(guint(delay), &onRetry, &retry);
}

Task<bool> fetchLists(std::vector<FetchList> lists, bool updatesOnly) {
    auto& bus = NotifierManager::instance();
    NewItems items = makeNewItems();
    std::vector<Task<Response>> requests;
    const auto epoch = SessionState::epoch();
    for (FetchList list : lists) requests.push_back(caught(fetchList(list, updatesOnly, items)));
    std::vector<Response> answers = co_await whenAll(std::move(requests));
    // Sent for data cleared since: nothing to note, retry or announce.
    if (epoch != SessionState::epoch()) co_return false;
    // A list that did not arrive keeps its mark and is retried after its delay.
    bool complete = true;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        bool fetched = answers[i].success();
        if (!fetched) debugLog("list not fetched: status " + std::to_string(answers[i].statusCode()));
        noteOutcome(lists[i], fetched);
        complete = complete && fetched;
    }

    {
        listcache::Batch batch;
        EventManager::instance().removeOldEvents();
    }
    bus.notifyListeners(NotifierEvent::badgesShouldUpdate);
    if (updatesOnly) {
        if (const auto& receiver = DesktopNotices::receivers().newItems) receiver(items);
    }
    auto ordered = NotificationManager::instance().updateOrderedEntities();
    if (!ordered.empty() && ordered.size() < 15)
        spawn(EntityManager::instance().fetchAdditionalNotifications(ordered.back()));
    co_return complete;
}

}  // namespace

void cancelListRetries() {
    cancelRetries();
}

// Read when the next failure is noted; a timer already waiting keeps its delay.
void setFetchRetryDelaysForTesting(FetchRetryDelays delays) {
    retryDelays() = delays;
}

bool fetchRetryPending(FetchList list) {
    return retries()[std::size_t(list)].timer != 0;
}

Task<bool> EntityManager::fetchAll(bool updatesOnly) {
    auto& bus = NotifierManager::instance();
    if (!updatesOnly) {
        isLoading = true;
        bus.notifyListeners(NotifierEvent::loadingStarted);
    }
    bool complete = false;
    try {
        // A full fetch asks for every list; an update fetch leaves a failed
        // list to its retry (FetchRetry.h).
        std::vector<FetchList> lists;
        for (std::size_t i = 0; i < listCount; ++i)
            if (!updatesOnly || !fetchRetryPending(FetchList(i))) lists.push_back(FetchList(i));
        // True only when all the lists were asked for and arrived. An update that left one list to
        // its retry therefore reports false, even if the others came.
        complete = co_await fetchLists(lists, updatesOnly) && lists.size() == listCount;
    } catch (const std::exception& e) {
        debugLog(std::string("fetch failed: ") + e.what());
    }
    // Every path that announced the start announces the end, or the title
    // would say "Loading data" for ever.
    if (!updatesOnly) {
        bus.notifyListeners(NotifierEvent::loadingFinished);
        isLoading = false;
    }
    co_return complete;
}

// True means that a notification may be shown. Without both limits, or with a start of 0 or less,
// there is no restriction at all, not even at weekends.
bool EntityManager::quietHoursAllow() {
    auto& settings = SettingsManager::instance();
    auto from = settings.notificationTimeLimitFrom();
    auto to = settings.notificationTimeLimitTo();
    if (!from || !to || *from <= 0) return true;
    GDateTime* now = Clock::nowLocal();
    int weekday = g_date_time_get_day_of_week(now);  // 1 Monday .. 7 Sunday
    int hour = g_date_time_get_hour(now);
    g_date_time_unref(now);
    if (weekday >= 6) return false;
    // The end hour is excluded: limits of 8 and 17 allow 8:00 to 16:59.
    return *from <= hour && hour < *to;
}

// Asks for notifications older than last. The order depends on the read state as well as on time
// and id, so all three describe the place to go on from.
Task<Response> EntityManager::fetchAdditionalNotifications(NotificationPtr last) {
    if (!last) co_return Response();
    NotificationManager::FetchOptions options;
    options.olderThanId = last->id();
    if (last->creationTimestamp) options.olderThanTimestamp = std::to_string(*last->creationTimestamp);
    // One character, not a ternary of literals: GCC 12 at -O3 warns falsely
    // (-Wrestrict) on assigning either literal to the string.
    options.statusForOrder = std::string(1, last->isUnread ? '0' : '1');
    options.limit = "40";
    co_return co_await NotificationManager::instance().fetchNotifications(std::move(options));
}

namespace {
constexpr const char* fetchedMarks[] = {listcache::notificationsFetchedMark, listcache::chatsFetchedMark,
                                        listcache::eventsFetchedMark};
}  // namespace

void EntityManager::loadLastFetchedTimestamps() {
    LocalStore* store = accountStore();
    if (!store) return;
    auto marks = store->marks();
    auto mark = [&](const char* name) -> std::optional<std::string> {
        auto it = marks.find(name);
        if (it == marks.end()) return std::nullopt;
        return it->second;
    };
    NotificationManager::instance().lastFetchedTimestamp = mark(listcache::notificationsFetchedMark);
    ChatManager::instance().lastFetchedTimestamp = mark(listcache::chatsFetchedMark);
    EventManager::instance().lastFetchedTimestamp = mark(listcache::eventsFetchedMark);
}

void EntityManager::moveMarksFromPreferences() {
    LocalStore* store = accountStore();
    if (!store) return;
    auto& settings = SettingsManager::instance();
    bool moved = false;
    auto marks = store->marks();
    for (const char* name : fetchedMarks) {
        auto old = SettingsManager::getV(name);
        if (!old) continue;
        // A mark the store has is newer than the file's; one not written stays in the file.
        if (!marks.contains(name) && !store->setMark(name, *old)) continue;
        settings.setValue(name, std::nullopt);
        moved = true;
    }
    if (moved) spawn(settings.save());
}

void EntityManager::clearAll() {
    // Answers still on their way belong to the data cleared here.
    SessionState::beginEpoch();
    cancelRetries();
    ChatManager::instance().clearAll();
    ChatManager::instance().unreadChatsCount = 0;
    EventManager::instance().clearAll();
    EventManager::instance().unreadEventsCount = 0;
    UserManager::instance().clearAll();
    MessageManager::instance().clearAll();
    NotificationManager::instance().clearAll();
    NotificationManager::instance().unreadCount = 0;
    // The downloads under way are the last account's; its downloaded files stay where the user has them.
    FileDownloads::instance().reset();
    // So do the marks of what was fetched and heard: kept, the next account's
    // fetches and listen calls would ask only for what changed after the last
    // account's newest change, and miss its own changes until then.
    ChatManager::instance().lastFetchedTimestamp.reset();
    EventManager::instance().lastFetchedTimestamp.reset();
    NotificationManager::instance().lastFetchedTimestamp.reset();
    NotificationManager::instance().lastNotificationChangeTimestamp = 0;
    NotifierManager::instance().notifyListeners(NotifierEvent::badgesShouldUpdate);
}

namespace {

// How much of each list a start reads: a few screens of rows. The rest comes
// from the service, page by page, as before.
constexpr std::int64_t cachedChats = 150;
constexpr std::int64_t cachedNotifications = 60;
constexpr std::int64_t cachedEvents = 60;

// A row that is not valid JSON is skipped without an exception. Exceptions from parse itself are
// not caught here, so the callback has to deal with an element it cannot decode.
template <class Parse>
void fileRows(const LocalStore& store, StoreKind kind, std::int64_t limit, Parse parse) {
    for (const std::string& text : store.rows(kind, 0, limit)) {
        auto element = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!element.is_discarded()) parse(element);
    }
}

}  // namespace

// Fills the managers without asking the service, for a first view of the lists. Without an account
// store it does nothing.
void EntityManager::loadFromLocalStore() {
    const LocalStore* store = accountStore();
    if (!store) return;
    auto& users = UserManager::instance();
    auto& chats = ChatManager::instance();
    auto& events = EventManager::instance();
    auto& notifications = NotificationManager::instance();
    // One row is read and taken as the own user, unless one is set already. fetchChats sends
    // nothing while there is none.
    if (!users.ownUser())
        fileRows(*store, StoreKind::users, 1, [&](const nlohmann::json& element) {
            try {
                auto user = std::make_shared<User>(element);
                users.addUser(user);
                users.setOwnUser(user);
            } catch (const std::exception& e) {
                debugLog(std::string("cached user skipped: ") + e.what());
            }
        });
    // Each chat is marked only after parseChat has put it into the list. The mark keeps it out of
    // the unread count until an answer confirms it.
    fileRows(*store, StoreKind::chats, cachedChats, [&](const nlohmann::json& element) {
        if (auto chat = chats.parseChat(element)) chats.markFromCache(chat->id());
    });
    fileRows(*store, StoreKind::notifications, cachedNotifications, [&](const nlohmann::json& element) {
        if (auto n = notifications.parseNotification(element)) notifications.markFromCache(n->id());
    });
    fileRows(*store, StoreKind::events, cachedEvents, [&](const nlohmann::json& element) {
        if (auto event = events.parseEvent(element, nullptr)) events.markFromCache(event->id());
    });
    {
        listcache::Batch batch;
        events.removeOldEvents();
    }
    // The unread count is stored by itself, because the rows read above stop at 60 and could not
    // give the full number. Text that is not a number counts as 0.
    auto marks = store->marks();
    if (auto it = marks.find(listcache::unreadNotificationsMark); it != marks.end())
        notifications.unreadCount = g_ascii_strtoll(it->second.c_str(), nullptr, 10);
    // Runs after the rows are marked, so a cached unread chat does not raise the badge yet.
    chats.updateUnreadChats();
    events.updateUnreadEvents();
    auto& bus = NotifierManager::instance();
    // Listeners are told once, when all lists and counts are in place, and not row by row.
    for (auto event : {NotifierEvent::chatsUpdated, NotifierEvent::notificationsUpdated, NotifierEvent::eventsUpdated,
                       NotifierEvent::badgesShouldUpdate})
        bus.notifyListeners(event);
}

std::optional<std::string> EntityManager::getDetailUrl(const IListEntity& entity) const {
    auto messageId = entity.messageId();
    // Without a message id there is no link, and openDetailUrl then does nothing.
    if (!messageId) return std::nullopt;
    return "https://" + ServiceConfig::current().host + "/redirect?target=message&id=" + std::to_string(*messageId) +
           "&sid=" + SessionState::sid().value_or("") + "&device=xmobile";
}

void EntityManager::openDetailUrl(const IListEntity& entity) const {
    if (auto url = getDetailUrl(entity)) openExternalUrl(*url);
}

std::optional<std::string> EntityManager::getFileUrl(const FileAttachment& attachment) const {
    // The hash is what names the file in the link, so an attachment without one cannot be opened.
    if (!attachment.fileHash) return std::nullopt;
    return "https://" + ServiceConfig::current().host + "/redirect?target=file&id=" + *attachment.fileHash +
           "&sid=" + SessionState::sid().value_or("") + "&device=xmobile";
}

void EntityManager::openFileUrl(const FileAttachment& attachment) const {
    requestFile(attachment, FileIntent::open);
}

void EntityManager::requestFile(const FileAttachment& attachment, FileIntent intent,
                                std::function<void(std::optional<std::string>)> done) const {
    auto url = getFileUrl(attachment);
    if (!url) {
        if (done) done(std::nullopt);
        return;
    }
    FileDownloads::instance().request(*attachment.fileHash, attachment.filename.value_or(""), *url, intent,
                                      std::move(done));
}

void EntityManager::saveFileAs(const FileAttachment& attachment, std::string target) const {
    if (auto url = getFileUrl(attachment))
        FileDownloads::instance().saveAs(*attachment.fileHash, attachment.filename.value_or(""), *url,
                                         std::move(target));
}

void EntityManager::openExternalUrl(const std::string& url) const {
    // The link is a parameter and not a capture: a parameter is copied into the coroutine, while
    // the lambda and its captures are gone at the end of this statement, possibly before openUrl
    // has finished.
    spawn([](std::string link) -> Task<void> {
        if (!co_await openUrl(link)) debugLog("link not opened: " + link);
    }(url));
}

}  // namespace korvel
