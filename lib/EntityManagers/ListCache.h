#pragma once

// The list stores write what the service answered beneath them, into the
// signed-in account's local store, so the next start can show it at once.
// The service stays the truth: an answer adds, replaces and, for the span of
// the list it speaks for in full, removes rows.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "Store/LocalStore.h"

namespace korvel::listcache {

// The changes made while a Batch is open are written together, in one
// transaction, when the outermost one closes; outside a Batch every change is
// written at once. Open a Batch only across code that does not wait: a
// coroutine suspended inside it would pour other answers into it.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};

// Sort keys spanning a list: all of it, or what lies between two keys (both
// excluded, so rows that tie with an end are left to a later answer).
struct Span {
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    std::int64_t before = std::numeric_limits<std::int64_t>::max();
    bool holds(std::int64_t key) const { return key > after && key < before; }
};

void put(StoreKind kind, std::int64_t id, std::int64_t sortKey, std::string json);
void remove(StoreKind kind, std::int64_t id);
// The rows of the kind inside the span that the batch does not put are gone.
void cover(StoreKind kind, Span span);
// A mark written with the batch's rows; none removes it.
void mark(const std::string& name, std::optional<std::string> value);

// Keys that read a list back in its display order (ascending key).
std::int64_t newestFirstKey(std::optional<std::int64_t> timestamp, std::int64_t id);
std::int64_t soonestFirstKey(std::optional<std::int64_t> timestamp, std::int64_t id);

// The service's unread notification count, kept for the badges at the next start.
inline constexpr const char* unreadNotificationsMark = "unreadNotificationsCount";
// The lists' last-fetched marks: the next update fetch asks only for what changed since.
inline constexpr const char* chatsFetchedMark = "emLastFetchedChats";
inline constexpr const char* notificationsFetchedMark = "emLastFetchedNotifications";
inline constexpr const char* eventsFetchedMark = "emLastFetchedEvents";

}  // namespace korvel::listcache
