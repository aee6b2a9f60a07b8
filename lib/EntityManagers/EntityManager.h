#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Core/Task.h"
#include "Entities/Attachments/FileAttachment.h"
#include "Entities/IListEntity.h"
#include "Entities/Notification.h"
#include "Net/Response.h"
#include "Service/FileDownloads.h"

namespace korvel {

// Fetches all lists at once, keeps the last-fetched marks, hands the new unread
// items on for desktop notifications, and builds the service's web links.
class EntityManager {
public:
    static EntityManager& instance();

    // False when any of the lists could not be fetched.
    Task<bool> fetchAll(bool updatesOnly = false);
    Task<Response> fetchAdditionalNotifications(NotificationPtr last);
    // The lists' last-fetched marks, from the account's local store (each list
    // writes its own with its rows).
    void loadLastFetchedTimestamps();
    // An older profile kept the marks in the preferences file: they move to the
    // account's store once, and leave the file.
    void moveMarksFromPreferences();
    void clearAll();
    // Files the first rows of each list from the account's local store, as the
    // tabs show them first, and announces them; no desktop notification is
    // raised for them. The service's answers replace them later.
    void loadFromLocalStore();

    std::optional<std::string> getDetailUrl(const IListEntity& entity) const;
    void openDetailUrl(const IListEntity& entity) const;
    std::optional<std::string> getFileUrl(const FileAttachment& attachment) const;
    // Downloads the file inside korvel (the browser never sees the address
    // with the session id) and opens it with the desktop's application.
    void openFileUrl(const FileAttachment& attachment) const;
    // The same download for another purpose; `done` gets the path or none.
    void requestFile(const FileAttachment& attachment, FileIntent intent,
                     std::function<void(std::optional<std::string>)> done = {}) const;
    void saveFileAs(const FileAttachment& attachment, std::string target) const;
    void openExternalUrl(const std::string& url) const;

    // Whether desktop notifications may be raised now ("notificationTimeLimit").
    static bool quietHoursAllow();

    std::optional<std::int64_t> currentChatId;
    bool isLoading = false;

private:
    EntityManager() = default;
};

}  // namespace korvel
