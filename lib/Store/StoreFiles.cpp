/*
 * Names, prepares, renames and deletes the files behind an account's database, handling the
 * database and the companions listed in kFileSuffixes as one set. Names are built from a hash of
 * host and user name, and isAccountFile recognises that same pattern when a directory is cleared
 * of other accounts. Renames go through renameNoReplace, which reports a taken target as EEXIST in
 * errno. Log lines carry the system's error text but no path.
 */
#include "Store/StoreFiles.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "Core/Clock.h"
#include "Core/Log.h"

namespace korvel::store {

namespace {

// lstat looks at the name itself, so even a dangling symbolic link counts as taken.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A rename that fails instead of replacing an existing target.
bool renameNoReplace(const std::string& from, const std::string& to) {
    // With the flag, the check for a target and the rename are one atomic step.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: check first (only this process writes here).
    if (exists(to)) {
        // The same error the flag would give, so moveAside handles both routes alike.
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Contains no colons or spaces and sorts by time as plain text. If it falls back to "unknown",
// moveAside's numbering still keeps names apart.
std::string utcStamp() {
    GDateTime* now = g_date_time_new_from_unix_utc(Clock::nowSeconds());
    gchar* text = now ? g_date_time_format(now, "%Y%m%dT%H%M%SZ") : nullptr;
    std::string stamp = text ? text : "unknown";
    g_free(text);
    if (now) g_date_time_unref(now);
    return stamp;
}

}  // namespace

namespace {

// Any change to what is hashed here changes the file names, and existing databases would no longer
// be found under them.
std::string hashedName(std::string_view host, std::string_view userName) {
    // Host names are case-insensitive; the NUL keeps ("ab", "c") apart from ("a", "bc").
    gchar* lowerHost = g_ascii_strdown(host.data(), static_cast<gssize>(host.size()));
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(lowerHost), static_cast<gssize>(host.size()));
    g_checksum_update(sum, reinterpret_cast<const guchar*>(""), 1);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(userName.data()), static_cast<gssize>(userName.size()));
    // The digest string belongs to the checksum, so it is copied before the free.
    std::string name = std::string("account-") + g_checksum_get_string(sum) + ".db";
    g_checksum_free(sum);
    g_free(lowerHost);
    return name;
}

// The user name as the service compares it: compatibility-normalised, case-folded.
std::string foldedName(std::string_view userName) {
    gchar* normal = g_utf8_normalize(userName.data(), static_cast<gssize>(userName.size()), G_NORMALIZE_ALL);
    if (!normal) return std::string(userName);  // not UTF-8: hashed as it is
    gchar* fold = g_utf8_casefold(normal, -1);
    std::string folded = fold;
    g_free(fold);
    g_free(normal);
    return folded;
}

}  // namespace

std::string accountFileName(std::string_view host, std::string_view userName) {
    return hashedName(host, foldedName(userName));
}

// Compares the names, not the hashes: "anna" gives "", while "Anna" gives the name hashed from its
// raw spelling.
std::string unfoldedAccountFileName(std::string_view host, std::string_view userName) {
    std::string folded = foldedName(userName);
    return folded == userName ? std::string() : hashedName(host, userName);
}

// An existing directory keeps its mode through g_mkdir_with_parents, so the mode is read back and
// narrowed: 0755 becomes 0700, and 0500 stays as it is.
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
    // Without O_TRUNC an existing database keeps its content. O_NOFOLLOW makes the open fail if
    // the path's last part is a symbolic link.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The mode given to open applies only to a file it creates, so an existing one is narrowed
    // here, through the descriptor.
    if (fd < 0 || fchmod(fd, 0600) != 0) {
        debugLog("local store: cannot open its file: " + std::string(g_strerror(errno)));
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
    return true;
}

// The database moves first, and its companions follow only if that worked. A companion that cannot
// follow is logged, and the new database name is still returned. After 999 taken names it gives
// up.
std::string moveAside(const std::string& path, std::string_view reason) {
    const std::string base = path + "." + std::string(reason) + "-" + utcStamp();
    for (int n = 1; n < 1000; ++n) {
        std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        bool taken = false;
        // A leftover "-wal" under the new name would be paired with the wrong database, so a name
        // is free only if none of the suffixes is in use.
        for (std::string_view suffix : kFileSuffixes) taken = taken || exists(target + std::string(suffix));
        if (taken) continue;
        if (!renameNoReplace(path, target)) {
            // The name was taken after the check above; try the next number.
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

namespace {

// A file that is already gone counts as removed, since "-wal" and "-shm" need not exist.
bool removeOne(const std::string& file) {
    if (g_unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    debugLog("local store: cannot delete a file: " + std::string(g_strerror(errno)));
    return false;
}

// Returns a finished list, so callers can delete entries without an open directory changing under
// them. A directory that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    GDir* dir = g_dir_open(directory.c_str(), 0, nullptr);
    if (!dir) return names;
    while (const gchar* name = g_dir_read_name(dir)) names.emplace_back(name);
    g_dir_close(dir);
    return names;
}

bool isAccountFile(const std::string& name) {
    // "account-" + 64 hex digits + ".db", then a companion or a set-aside suffix.
    constexpr std::size_t hashEnd = 8 + 64;
    // The length check, at least 75 characters, comes before the loop that indexes the digits.
    if (name.compare(0, 8, "account-") != 0 || name.size() < hashEnd + 3) return false;
    for (std::size_t i = 8; i < hashEnd; ++i)
        if (!g_ascii_isxdigit(name[i])) return false;
    return name.compare(hashEnd, 3, ".db") == 0;
}

}  // namespace

bool removeFiles(const std::string& path) {
    bool removed = true;
    // removeOne stands left of &&, so one failure does not stop the remaining deletions.
    for (std::string_view suffix : kFileSuffixes) removed = removeOne(path + std::string(suffix)) && removed;
    // Set-aside copies ("<name>.<reason>-<time>" with their companions) hold
    // the same account's drafts and messages.
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    // The added dot limits the prefix to set-aside copies of this database.
    const std::string directory = dir, prefix = std::string(base) + ".";
    g_free(dir);
    g_free(base);
    for (const std::string& name : namesIn(directory))
        if (name.compare(0, prefix.size(), prefix) == 0)
            removed = removeOne(directory + G_DIR_SEPARATOR_S + name) && removed;
    return removed;
}

// The companions must move too: the write-ahead log can hold commits not yet in the database file,
// and SQLite finds it by name.
void adoptFiles(const std::string& from, const std::string& to) {
    if (exists(to) || !exists(from)) return;
    for (std::string_view suffix : kFileSuffixes) {
        std::string source = from + std::string(suffix);
        if (exists(source) && !renameNoReplace(source, to + std::string(suffix)))
            debugLog("local store: cannot rename an earlier file: " + std::string(g_strerror(errno)));
    }
}

// `keep` is a bare file name, compared as a prefix, so its companions and set-aside copies are
// spared as well. An empty `keep` matches every name, and nothing is deleted. The result counts
// files, not accounts.
std::size_t removeOtherAccounts(const std::string& directory, const std::string& keep) {
    std::size_t removed = 0;
    for (const std::string& name : namesIn(directory))
        if (isAccountFile(name) && name.compare(0, keep.size(), keep) != 0 &&
            removeOne(directory + G_DIR_SEPARATOR_S + name))
            ++removed;
    return removed;
}

}  // namespace korvel::store
