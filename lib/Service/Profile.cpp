/*
 * Gives each config directory its own application id and lets one process at a time hold the
 * profile's store. The id comes from comparing the resolved config directory with ~/.config and
 * hashing it when they differ. The store lock is a flock on a file in the data directory; the
 * holder writes its program name and process id there, and a process that is turned away reads
 * them to say who is in the way.
 */
#include "Service/Profile.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel::profile {

namespace {
// Resolves links so that two spellings of one directory compare equal. A path that can't be
// resolved, for instance because it doesn't exist, is used as given, less its trailing slashes.
std::string canonical(const char* path) {
    char* real = realpath(path, nullptr);
    std::string out = real ? real : path;
    free(real);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

const char* holderName(StoreLock::Holder who) {
    return who == StoreLock::Holder::client ? "korvel" : "korvel-background";
}
}  // namespace

std::string applicationId() {
    std::string config = canonical(g_get_user_config_dir());
    gchar* standard = g_build_filename(g_get_home_dir(), ".config", nullptr);
    bool isDefault = config == canonical(standard);
    g_free(standard);
    if (isDefault) return KORVEL_APPLICATION_ID;
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, config.c_str(), -1);
    // An element of an id may not start with a digit.
    digest[12] = '\0';
    // The first 12 hex digits of the hash are kept, and the "Profile_" prefix keeps a leading
    // digit from starting the element.
    gchar* id = g_strconcat(KORVEL_APPLICATION_ID, ".Profile_", digest, nullptr);
    std::string out = id;
    g_free(id);
    g_free(digest);
    return out;
}

std::string objectPath(const std::string& applicationId) {
    std::string path = "/" + applicationId;
    // Object path elements allow only letters, digits and underscores, so "org.my-app.Main"
    // becomes "/org/my_app/Main".
    for (char& c : path)
        if (c == '.')
            c = '/';
        else if (c == '-')
            c = '_';
    return path;
}

std::string StoreLock::path() {
    gchar* p = g_build_filename(g_get_user_data_dir(), "korvel", "profile.lock", nullptr);
    std::string out = p;
    g_free(p);
    return out;
}

std::unique_ptr<StoreLock> StoreLock::acquire(Holder who, std::string& why, Holder* heldBy) {
    const std::string file = path();
    gchar* dir = g_path_get_dirname(file.c_str());
    int made = g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    if (made != 0) {
        why = "cannot create the profile's data directory: " + std::string(g_strerror(errno));
        return nullptr;
    }
    int fd = g_open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = "cannot open " + file + ": " + g_strerror(errno);
        return nullptr;
    }
    // Doesn't wait: a lock held elsewhere fails at once with EWOULDBLOCK, while other errors mean
    // that locking itself failed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        char text[64] = {};
        ssize_t n = pread(fd, text, sizeof text - 1, 0);
        close(fd);
        if (error != EWOULDBLOCK) {
            why = "cannot lock " + file + ": " + g_strerror(error);
            return nullptr;
        }
        // "<program> <pid>" as the holder wrote it.
        std::string holder = n > 0 ? std::string(text, size_t(n)) : std::string();
        std::string program = holder.substr(0, holder.find(' '));
        // Anything but the background program's name, an empty note included, counts as the
        // client.
        if (heldBy) *heldBy = program == holderName(Holder::background) ? Holder::background : Holder::client;
        // From "korvel-background 412\n" this takes "412\n", and the loop below strips the line
        // end.
        std::string pid = holder.find(' ') == std::string::npos ? "" : holder.substr(holder.find(' ') + 1);
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        why = (program.empty() ? std::string("another korvel") : program) +
              (pid.empty() ? std::string() : " (process " + pid + ")") + " is using this profile";
        return nullptr;
    }
    std::string holder = std::string(holderName(who)) + " " + std::to_string(getpid()) + "\n";
    // Emptied first, or the tail of a longer earlier note would remain behind a shorter one.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, holder.data(), holder.size(), 0) < 0) {
        // The lock holds without the note; only the message of a second process is poorer.
    }
    return std::unique_ptr<StoreLock>(new StoreLock(fd));
}

StoreLock::~StoreLock() {
    // Closing releases the lock; the file stays for the next process.
    close(fd_);
}

}  // namespace korvel::profile
