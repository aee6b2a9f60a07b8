#pragma once

#include <memory>
#include <string>

namespace korvel::profile {

// The application id of this profile: the build's id for the default config
// dir, the build's id with a suffix derived from the config dir for any other
// (a private profile, e.g. the sandbox's, never hands its launches to the
// user's own korvel on the same session bus, nor the other way round).
std::string applicationId();
// The id's D-Bus object path ("/org/korvel/Korvel").
std::string objectPath(const std::string& applicationId);

// Who may write this profile's local store: one process at a time, the
// window (client) or korvel-background. An advisory lock on a file in the
// data dir, released when the process ends however it ends.
class StoreLock {
public:
    enum class Holder { client, background };

    // The lock, or nullptr with `why` saying who holds it ("korvel (process
    // 123)") or why the lock file could not be used.
    static std::unique_ptr<StoreLock> acquire(Holder who, std::string& why, Holder* heldBy = nullptr);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    static std::string path();

private:
    explicit StoreLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace korvel::profile
