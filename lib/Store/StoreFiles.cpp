#include "Store/StoreFiles.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Core/Clock.h"
#include "Core/Log.h"

namespace korvel::store {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A rename that fails instead of replacing an existing target.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: check first (only this process writes here).
    if (exists(to)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string utcStamp() {
    GDateTime* now = g_date_time_new_from_unix_utc(Clock::nowSeconds());
    gchar* text = now ? g_date_time_format(now, "%Y%m%dT%H%M%SZ") : nullptr;
    std::string stamp = text ? text : "unknown";
    g_free(text);
    if (now) g_date_time_unref(now);
    return stamp;
}

}  // namespace

std::string accountFileName(std::string_view host, std::string_view userName) {
    // Host names are case-insensitive; the NUL keeps ("ab", "c") apart from ("a", "bc").
    gchar* lowerHost = g_ascii_strdown(host.data(), static_cast<gssize>(host.size()));
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(lowerHost), static_cast<gssize>(host.size()));
    g_checksum_update(sum, reinterpret_cast<const guchar*>(""), 1);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(userName.data()), static_cast<gssize>(userName.size()));
    std::string name = std::string("account-") + g_checksum_get_string(sum) + ".db";
    g_checksum_free(sum);
    g_free(lowerHost);
    return name;
}

bool prepareDirectory(const std::string& directory) {
    struct stat st;
    // Takes away what others may do, never adds what the owner may not.
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0 || stat(directory.c_str(), &st) != 0 ||
        ((st.st_mode & 077) && chmod(directory.c_str(), st.st_mode & 0700) != 0)) {
        debugLog("local store: cannot prepare its directory: " + std::string(g_strerror(errno)));
        return false;
    }
    return true;
}

bool prepareFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || fchmod(fd, 0600) != 0) {
        debugLog("local store: cannot open its file: " + std::string(g_strerror(errno)));
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
    return true;
}

std::string moveAside(const std::string& path, std::string_view reason) {
    const std::string base = path + "." + std::string(reason) + "-" + utcStamp();
    for (int n = 1; n < 1000; ++n) {
        std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        bool taken = false;
        for (std::string_view suffix : kFileSuffixes) taken = taken || exists(target + std::string(suffix));
        if (taken) continue;
        if (!renameNoReplace(path, target)) {
            if (errno == EEXIST) continue;
            debugLog("local store: cannot move its file aside: " + std::string(g_strerror(errno)));
            return "";
        }
        for (std::string_view suffix : kFileSuffixes) {
            if (suffix.empty()) continue;
            std::string from = path + std::string(suffix);
            if (exists(from) && !renameNoReplace(from, target + std::string(suffix)))
                debugLog("local store: cannot move " + std::string(suffix) + " aside: " + g_strerror(errno));
        }
        return target;
    }
    return "";
}

bool removeFiles(const std::string& path) {
    bool removed = true;
    for (std::string_view suffix : kFileSuffixes) {
        std::string file = path + std::string(suffix);
        if (g_unlink(file.c_str()) != 0 && errno != ENOENT) {
            debugLog("local store: cannot delete a file: " + std::string(g_strerror(errno)));
            removed = false;
        }
    }
    return removed;
}

}  // namespace korvel::store
