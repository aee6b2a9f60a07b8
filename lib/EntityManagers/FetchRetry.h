#pragma once

// A list of a fetch cycle that failed keeps its mark and is fetched again on
// its own after a growing delay: the first, doubled per failure up to the
// longest, each stretched by up to a quarter at random so that clients do not
// retry in step. Meanwhile update fetches leave it out, so a list that keeps
// failing costs no more than its back-off allows, however often the listen
// call answers. A success or a new login (EntityManager::clearAll) ends it.

namespace korvel {

enum class FetchList { chats, events, notifications, unreadCount };

struct FetchRetryDelays {
    unsigned firstMs = 10000;
    unsigned longestMs = 300000;
};
void setFetchRetryDelaysForTesting(FetchRetryDelays delays);

// Whether a list waits for its retry.
bool fetchRetryPending(FetchList list);
// Ends every list's wait and back-off, so that the next update fetch takes
// them all: for when the service is back after being out of reach.
void cancelListRetries();

}  // namespace korvel
