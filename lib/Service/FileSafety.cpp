#include "Service/FileSafety.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace korvel {

namespace {

bool isDroppedChar(gunichar c) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return true;
    // Bidi controls would show the name in another order than it has.
    if (c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
        return true;
    // Zero-width space and the byte order mark hide between letters.
    return c == 0x200b || c == 0xfeff;
}

// Where the extension starts (a dot not at the start), ".tar.*" as one; npos for none.
std::size_t extensionStart(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::string::npos;
    if (dot >= 4 && name.compare(dot - 4, 4, ".tar") == 0 && dot - 4 > 0) return dot - 4;
    return dot;
}

// The first `bytes` bytes of a UTF-8 text, not cutting a character.
std::string utf8Prefix(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

constexpr std::array<const char*, 23> kLauncherTypes = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
};

}  // namespace

std::string safeDownloadName(std::string_view raw) {
    gchar* valid = g_utf8_make_valid(raw.data(), gssize(raw.size()));
    std::string text(valid);
    g_free(valid);
    // Only the last part of a path, whichever separator it uses.
    if (std::size_t cut = text.find_last_of("/\\"); cut != std::string::npos) text = text.substr(cut + 1);
    std::string kept;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (!isDroppedChar(c)) kept.append(p, g_utf8_next_char(p) - p);
    }
    std::size_t start = kept.find_first_not_of(".- ");
    kept = start == std::string::npos ? std::string() : kept.substr(start);
    while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.pop_back();
    if (kept.size() > kMaxDownloadNameBytes) {
        std::size_t ext = extensionStart(kept);
        std::string extension = ext != std::string::npos && kept.size() - ext <= 24 ? kept.substr(ext) : "";
        kept = utf8Prefix(kept.substr(0, kept.size() - extension.size()), kMaxDownloadNameBytes - extension.size());
        while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.pop_back();
        kept += extension;
    }
    return kept.empty() ? std::string("download") : kept;
}

std::string numberedName(const std::string& name, int n) {
    std::size_t ext = extensionStart(name);
    std::string suffix = " (" + std::to_string(n) + ")";
    if (ext == std::string::npos) return name + suffix;
    return name.substr(0, ext) + suffix + name.substr(ext);
}

std::optional<std::string> placeWithoutReplacing(const std::string& from, const std::string& dir,
                                                 const std::string& name) {
    for (int n = 1; n < 1000; ++n) {
        std::string target = dir + "/" + (n == 1 ? name : numberedName(name, n));
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
        // A file system without renameat2's flag: a hard link never replaces either.
        if (link(from.c_str(), target.c_str()) == 0) {
            unlink(from.c_str());
            return target;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

bool isProgramType(const std::string& type) {
    const char* t = type.c_str();
    for (const char* launcher : kLauncherTypes)
        if (g_content_type_is_a(t, launcher)) return true;
    // Every text counts as possibly executable (scripts are text); the
    // scripts themselves are caught above by their types.
    return g_content_type_can_be_executable(t) && !g_content_type_is_a(t, "text/plain");
}

std::optional<std::string> programTypeOf(const std::string& path) {
    guchar head[4096];
    gsize length = 0;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        length = fread(head, 1, sizeof head, f);
        fclose(f);
    }
    gchar* base = g_path_get_basename(path.c_str());
    std::optional<std::string> refused;
    // By name and contents, and by contents alone: a program called "report.pdf" is still one.
    for (const gchar* name : {static_cast<const gchar*>(base), static_cast<const gchar*>(nullptr)}) {
        gchar* type = g_content_type_guess(name, length ? head : nullptr, length, nullptr);
        if (type && isProgramType(type) && !refused) refused = type;
        g_free(type);
    }
    g_free(base);
    return refused;
}

}  // namespace korvel
