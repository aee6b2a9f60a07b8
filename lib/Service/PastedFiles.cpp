/*
 * Keeps pasted pictures on disk, each in a randomly named folder of its own, and uses a flock on
 * that folder as the sign that someone still needs it. Writing makes the folder, locks it, then
 * fills the file, and the open descriptor stays in the owner's list. Dropping a file deletes it
 * and its folder before closing the descriptor, which frees the lock. The leftover sweep tries the
 * same lock on each folder and clears those where it succeeds. A process-wide list of live owners
 * lets sign-out reach the files they hold.
 */
#include "Service/PastedFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Core/Log.h"

namespace korvel {

namespace {

std::string joined(const std::string& dir, const std::string& name) {
    std::unique_ptr<gchar, decltype(&g_free)> path(g_build_filename(dir.c_str(), name.c_str(), nullptr), g_free);
    return path.get();
}

// A single write may take fewer bytes than offered, so the loop goes on from the offset reached:
// if 4 of 10 bytes were taken, the next call offers the remaining 6. An interrupted call is
// repeated, and empty input succeeds without a call.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// The names g_mkdtemp_full gives the folders: six letters or digits.
bool isPastedFolderName(const char* name) {
    std::size_t length = 0;
    for (; name[length]; ++length)
        if (!g_ascii_isalnum(name[length])) return false;
    // "a1B2c3" passes, "abcde" fails on its length and "abc.de" on the dot.
    return length == 6;
}

// Removes the entries of the open directory `dir` (not descending) and closes it.
void emptyAndClose(int dir) {
    // On success the listing owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* listing = fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return;
    }
    while (dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // A link is removed, never followed; a directory stays (unlinkat refuses it).
        unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

}  // namespace

std::string PastedFiles::baseDirectory() {
    return joined(joined(g_get_user_cache_dir(), "korvel"), "pasted");
}

namespace {
std::vector<PastedFiles*>& owners() {
    static std::vector<PastedFiles*> all;
    return all;
}
}  // namespace

PastedFiles::PastedFiles() {
    owners().push_back(this);
}

PastedFiles::~PastedFiles() {
    // Leaves the list first, so removeEverything can't reach an owner that is being destroyed.
    std::erase(owners(), this);
    removeAll();
}

void PastedFiles::removeEverything() {
    // Live owners must drop their own files: their locks make removeLeftovers skip those folders,
    // even within the same process.
    for (PastedFiles* owner : owners()) owner->removeAll();
    removeLeftovers();
}

void PastedFiles::removeLeftovers() {
    const int base = g_open(baseDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (base < 0) return;
    // closedir closes the descriptor it was given, so the listing gets a duplicate and `base`
    // stays open for openat and unlinkat.
    const int listed = dup(base);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) ::close(listed);
        ::close(base);
        return;
    }
    // Names are gathered first, so the folder isn't changed while it is being read.
    std::vector<std::string> stale;
    while (dirent* entry = readdir(listing))
        if (isPastedFolderName(entry->d_name)) stale.emplace_back(entry->d_name);
    closedir(listing);
    for (const std::string& name : stale) {
        const int dir = openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) continue;
        // Held by a running owner: still waiting to be sent.
        if (flock(dir, LOCK_EX | LOCK_NB) != 0) {
            ::close(dir);
            continue;
        }
        emptyAndClose(dir);
        // Succeeds only on an empty folder, so one that still holds a subdirectory stays.
        if (unlinkat(base, name.c_str(), AT_REMOVEDIR) == 0) debugLog("pasted file: removed a leftover folder");
    }
    ::close(base);
}

std::optional<std::string> PastedFiles::write(const std::string& name, const std::string& bytes) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        debugLog("pasted file: refused name");
        return std::nullopt;
    }
    const std::string base = baseDirectory();
    if (g_mkdir_with_parents(base.c_str(), 0700) != 0) {
        debugLog(std::string("pasted file: ") + std::strerror(errno));
        return std::nullopt;
    }
    // A directory of its own, so two pastes within one second keep their name.
    std::string dir = joined(base, "XXXXXX");
    if (!g_mkdtemp_full(dir.data(), 0700)) {
        debugLog(std::string("pasted file: ") + std::strerror(errno));
        return std::nullopt;
    }
    const std::string path = joined(dir, name);
    // Locked before the file exists, so another start never takes it for a leftover.
    const int lock = g_open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    bool ok = lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0;
    int fd = ok ? openat(lock, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    ok = fd >= 0 && writeAll(fd, bytes);
    // close can report a write error that came late, so its failure counts as a failed write.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) {
        debugLog(std::string("pasted file: ") + std::strerror(errno));
        g_remove(path.c_str());
        g_rmdir(dir.c_str());
        if (lock >= 0) ::close(lock);
        return std::nullopt;
    }
    // From here the entry owns the descriptor, and keepOnly closes it.
    kept_.push_back({path, lock});
    return path;
}

// With a and b kept, keepOnly({a}) deletes b, its folder and its lock; paths in `keep` that this
// owner doesn't hold are ignored.
void PastedFiles::keepOnly(const std::vector<std::string>& keep) {
    std::erase_if(kept_, [&](const Kept& file) {
        if (std::find(keep.begin(), keep.end(), file.path) != keep.end()) return false;
        g_remove(file.path.c_str());
        std::unique_ptr<gchar, decltype(&g_free)> dir(g_path_get_dirname(file.path.c_str()), g_free);
        g_rmdir(dir.get());
        ::close(file.lock);
        return true;
    });
}

std::vector<std::string> PastedFiles::paths() const {
    std::vector<std::string> paths;
    for (const Kept& file : kept_) paths.push_back(file.path);
    return paths;
}

}  // namespace korvel
