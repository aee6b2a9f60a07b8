#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Core/Task.h"

namespace korvel {

// The image cache: downloads pictures from the service or any web address into
// a private cache directory, names them after their addresses, joins concurrent
// requests for one address, and calls the requesters back with the local path.
// Also writes the desktop entry and icon that list the program in the menu.
class FileManager {
public:
    using Callback = std::function<void(const std::string& path)>;

    static FileManager& instance();

    // Sets the cache's base directory (the user's cache dir, "korvel"). Always
    // true; awaited at start-up before any download.
    Task<bool> init();
    // The path of the address's file when this process has found or
    // downloaded it; does not look at the disk.
    std::optional<std::string> getLocalFilePathIfExists(const std::string& address) const;
    // Makes sure the file is on disk and calls `callback` with its path: at once
    // when it is there, otherwise when its download (shared with every other
    // request for the address meanwhile) has finished. False when the download
    // failed; its callbacks are dropped and the next request tries again.
    Task<bool> downloadFile(std::string address, Callback callback = {});
    // Writes the desktop entry and icon under the user's data dir
    // (XDG_DATA_HOME) once; the outcome is printed to standard output.
    Task<void> initDesktopFileIfNeeded();
    // "Start at login": the XDG autostart entry that starts this program with
    // its window hidden, written when on and removed when off. False when that
    // failed (logged).
    static bool setStartAtLogin(bool on);
    // <config dir>/autostart/<application id>.desktop
    static std::string autostartPath();
    static std::string _getAutostartContents(const std::string& executable);
    // Deletes the downloaded files (signing out): they are the account's.
    void clearCache();

    // "https://" + service host + "/" + address for a path on the service.
    std::string normalizeAddress(const std::string& address) const;
    // The cache directory ("<base>/images"); none before init.
    std::optional<std::string> cacheDirectory() const;

    // The MD5 of the normalised address, with the extension of its path when
    // that is 1-10 ASCII letters or digits (and not "php").
    static std::string _getLocalFilename(const std::string& normalizedAddress);
    bool _isDownloadRunning(const std::string& normalizedAddress) const;
    void _addDownloadCallback(const std::string& normalizedAddress, Callback callback);
    void _executeCallbacks(const std::string& normalizedAddress, const std::string& path);
    static std::string _getDesktopFileContents(const std::string& executable);

private:
    FileManager() = default;
    Task<std::string> fetchInto(std::string address, std::string directory, std::string name);
    SoupSession* session();

    std::optional<std::string> baseDirectory_;
    std::map<std::string, std::string> knownFiles_;                  // local file name → path
    std::map<std::string, std::vector<Callback>> pendingDownloads_;  // normalised address → callbacks
    SoupSession* session_ = nullptr;
};

}  // namespace korvel
