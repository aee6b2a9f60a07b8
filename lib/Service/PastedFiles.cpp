#include "Service/PastedFiles.h"

#include <fcntl.h>
#include <glib/gstdio.h>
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

}  // namespace

std::string PastedFiles::baseDirectory() {
    return joined(joined(g_get_user_cache_dir(), "korvel"), "pasted");
}

PastedFiles::~PastedFiles() {
    removeAll();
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
    int fd = g_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && writeAll(fd, bytes);
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) {
        debugLog(std::string("pasted file: ") + std::strerror(errno));
        g_remove(path.c_str());
        g_rmdir(dir.c_str());
        return std::nullopt;
    }
    paths_.push_back(path);
    return path;
}

void PastedFiles::keepOnly(const std::vector<std::string>& keep) {
    std::vector<std::string> kept;
    for (const std::string& path : paths_) {
        if (std::find(keep.begin(), keep.end(), path) != keep.end()) {
            kept.push_back(path);
            continue;
        }
        g_remove(path.c_str());
        std::unique_ptr<gchar, decltype(&g_free)> dir(g_path_get_dirname(path.c_str()), g_free);
        g_rmdir(dir.get());
    }
    paths_ = std::move(kept);
}

}  // namespace korvel
