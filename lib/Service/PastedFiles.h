#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// Pictures pasted into a composer, kept as files until they are sent or
// dropped from the selection: each in its own directory below the user's
// cache (0700), readable by the user alone (0600), removed by this owner.
// The owner holds a lock on each directory, so a later start can tell the
// folders a crashed run left behind from those of a running one.
class PastedFiles {
public:
    PastedFiles();
    ~PastedFiles();
    PastedFiles(const PastedFiles&) = delete;
    PastedFiles& operator=(const PastedFiles&) = delete;

    // Writes `bytes` as a file called `name`; its path, or none on failure
    // (logged). A name with a directory part is refused.
    std::optional<std::string> write(const std::string& name, const std::string& bytes);
    // Removes the files written here that are not among `paths`.
    void keepOnly(const std::vector<std::string>& paths);
    void removeAll() { keepOnly({}); }
    std::vector<std::string> paths() const;

    // The directory below which pasted files are kept.
    static std::string baseDirectory();
    // Removes the folders below baseDirectory() that no running owner holds,
    // and nothing else: no other names, no links followed, nothing deeper.
    static void removeLeftovers();
    // Signing out: the files every owner keeps, and the leftovers.
    static void removeEverything();

private:
    struct Kept {
        std::string path;
        int lock;  // its directory, open and locked while the file is kept
    };
    std::vector<Kept> kept_;
};

}  // namespace korvel
