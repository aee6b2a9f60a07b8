#include "Core/Assets.h"

#include <glib.h>

#include <optional>

namespace korvel {

namespace {
std::optional<std::string>& overrideRoot() {
    static std::optional<std::string> root;
    return root;
}

std::string executableDir() {
    char* target = g_file_read_link("/proc/self/exe", nullptr);
    if (!target) return ".";
    char* dir = g_path_get_dirname(target);
    std::string result(dir);
    g_free(dir);
    g_free(target);
    return result;
}
}  // namespace

std::string assetRoot() {
    // Checked ahead of the cached root, so an override works even after the default was computed.
    if (overrideRoot()) return *overrideRoot();
    static const std::string root = [] {
        // An executable in /opt/k/bin gives /opt/k/share/korvel.
        char* p = g_build_filename(executableDir().c_str(), "..", "share", "korvel", nullptr);
        char* canonical = g_canonicalize_filename(p, nullptr);
        std::string r(canonical);
        g_free(canonical);
        g_free(p);
        return r;
    }();
    return root;
}

std::string assetPath(const std::string& key) {
    char* p = g_build_filename(assetRoot().c_str(), key.c_str(), nullptr);
    std::string path(p);
    g_free(p);
    return path;
}

void setAssetRootForTesting(const std::string& root) {
    overrideRoot() = root;
}

}  // namespace korvel
