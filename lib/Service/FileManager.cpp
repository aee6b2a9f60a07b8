#include "Service/FileManager.h"

#include <fcntl.h>
#include <gio/gunixoutputstream.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Core/Assets.h"
#include "Core/Async.h"
#include "Core/FileIO.h"
#include "Core/Http.h"
#include "Core/Log.h"
#include "Net/Request.h"
#include "Net/ServiceConfig.h"
#include "Net/TlsTrust.h"
#include "Service/Profile.h"

#ifndef KORVEL_VERSION
// Used when the build sets no version; it ends up in the user agent of the downloads, so it must
// be a string literal.
#define KORVEL_VERSION "0.9.7"
#endif

namespace korvel {

namespace {

std::string joined(const std::string& a, const std::string& b) {
    return a + "/" + b;
}

std::string errnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The message of a GIO error, which is freed.
std::string takeError(GError* error) {
    // GIO may report a failure without filling in the error, so null gives a fixed text.
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Expects text already in lower case: "png" passes, while "PNG", an empty text or one of eleven
// characters does not.
bool isExtension(const std::string& text) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Creates one directory level; an existing one stays as it is.
void makeDirectory(const std::string& path) {
    if (g_mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error(errnoText(path, errno));
}

// The desktop file of an installed copy (a package, `cmake --install`), looked
// up in the XDG data dirs as the desktop does. Read from the environment on
// each call rather than GLib's cached lists.
bool installedDesktopFileExists() {
    const std::string name = "applications/" KORVEL_APPLICATION_ID ".desktop";
    std::vector<std::string> dirs;
    const char* dataHome = g_getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome) dirs.emplace_back(dataHome);
    const char* dataDirs = g_getenv("XDG_DATA_DIRS");
    // An unset or empty variable means the two standard directories. Their trailing slash is
    // harmless: "/usr/share/" joined with the name gives a double slash, which the file system
    // reads as one.
    gchar** list = g_strsplit(dataDirs && *dataDirs ? dataDirs : "/usr/local/share/:/usr/share/", ":", -1);
    for (gchar** d = list; *d; ++d)
        if (**d) dirs.emplace_back(*d);
    g_strfreev(list);
    for (const std::string& dir : dirs)
        if (g_file_test(joined(dir, name).c_str(), G_FILE_TEST_EXISTS)) return true;
    return false;
}

std::string executablePath() {
    GError* error = nullptr;
    char* target = g_file_read_link("/proc/self/exe", &error);
    if (!target) throw std::runtime_error("executable path unknown: " + takeError(error));
    std::string path(target);
    g_free(target);
    return path;
}

// One argument of an Exec line: quoted when it holds a reserved character, with
// the quoting escapes, then the escapes of a desktop-entry string value.
std::string execArgument(const std::string& arg) {
    // The second backslash-escaping pass below also covers the backslashes this quoting adds. For
    // example, the path /opt/a b$/korvel is first quoted as "/opt/a b\$/korvel" and then written
    // as "/opt/a b\\$/korvel". A reader undoes the two layers in the reverse order.
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    std::string quoted;
    if (quote) quoted += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (quote) quoted += '"';
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // A single percent sign would start a field code in an Exec line.
            case '%': out += "%%"; break;
            default: out += c;
        }
    }
    return out;
}

void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Standard output is buffered when it is not a terminal, so without the flush the line could
    // appear much later.
    std::fflush(stdout);
}

}  // namespace

FileManager& FileManager::instance() {
    static FileManager* manager = new FileManager();
    return *manager;
}

// Only records the path; the directory itself is created by the first download that needs it.
Task<bool> FileManager::init() {
    // The user's own cache: a shared temporary directory would let other local
    // users plant the files shown here.
    baseDirectory_ = joined(g_get_user_cache_dir(), "korvel");
    co_return true;
}

std::optional<std::string> FileManager::cacheDirectory() const {
    if (!baseDirectory_) return std::nullopt;
    return joined(*baseDirectory_, "images");
}

void FileManager::clearCache() {
    // The record of known files goes first, even when there is no directory to open, so that no
    // lookup returns the path of a deleted file.
    knownFiles_.clear();
    auto directory = cacheDirectory();
    GDir* dir = directory ? g_dir_open(directory->c_str(), 0, nullptr) : nullptr;
    if (!dir) return;
    // Flat, named by this class: unlinking removes a planted link, not its target.
    while (const gchar* name = g_dir_read_name(dir))
        if (g_unlink(joined(*directory, name).c_str()) != 0) debugLog("image cache: a file not removed");
    g_dir_close(dir);
}

std::string FileManager::normalizeAddress(const std::string& address) const {
    if (address.find("://") != std::string::npos) return address;
    return "https://" + ServiceConfig::current().host + "/" + address;
}

std::string FileManager::_getLocalFilename(const std::string& normalizedAddress) {
    char* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, normalizedAddress.c_str(),
                                                 static_cast<gssize>(normalizedAddress.size()));
    std::string hash(digest);
    g_free(digest);
    // The hash covers the whole address, query included, so "x.png?v=1" and "x.png?v=2" get
    // different files. Only the extension is taken from the part before the query:
    // ".../pic.PNG?v=1" yields the hash plus ".png". An address without a question mark is used
    // whole.
    std::string path = normalizedAddress.substr(0, normalizedAddress.find('?'));
    auto dot = path.rfind('.');
    if (dot == std::string::npos) return hash;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = g_ascii_tolower(c);
    // Only a plain extension: anything else could lead the path out of the cache.
    if (extension == "php" || !isExtension(extension)) return hash;
    return hash + "." + extension;
}

std::optional<std::string> FileManager::getLocalFilePathIfExists(const std::string& address) const {
    auto it = knownFiles_.find(_getLocalFilename(normalizeAddress(address)));
    if (it == knownFiles_.end()) return std::nullopt;
    return it->second;
}

bool FileManager::_isDownloadRunning(const std::string& normalizedAddress) const {
    return pendingDownloads_.contains(normalizedAddress);
}

void FileManager::_addDownloadCallback(const std::string& normalizedAddress, Callback callback) {
    // The entry is created even when there is no callback, because its presence is what marks the
    // download as running.
    auto& callbacks = pendingDownloads_[normalizedAddress];
    if (callback) callbacks.push_back(std::move(callback));
}

void FileManager::_executeCallbacks(const std::string& normalizedAddress, const std::string& path) {
    auto it = pendingDownloads_.find(normalizedAddress);
    if (it == pendingDownloads_.end()) return;
    // The list is taken out and its entry erased before any callback runs. A callback may
    // therefore request the same address again without changing the list being walked or joining a
    // download that has already ended.
    std::vector<Callback> callbacks = std::move(it->second);
    pendingDownloads_.erase(it);
    for (auto& callback : callbacks) callback(path);
}

SoupSession* FileManager::session() {
    // One session is created on first use and kept, so connections can be reused. Its own I/O
    // timeout is switched off with 0; the time limits are passed along with each exchange instead.
    if (!session_)
        session_ = soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, "user-agent",
                                                 "korvel/" KORVEL_VERSION, nullptr);
    GTlsDatabase* trust = TlsTrust::database();
    // Compared on each call, so that a session made earlier picks up a trust database that was
    // replaced since.
    if (soup_session_get_tls_database(session_) != trust) soup_session_set_tls_database(session_, trust);
    return session_;
}

Task<bool> FileManager::downloadFile(std::string address, Callback callback) {
    const std::string normalized = normalizeAddress(address);
    // Tells the failure path whether this call owns the pending entry.
    bool started = false;
    try {
        std::optional<std::string> directory = cacheDirectory();
        if (!directory) throw std::runtime_error("the file cache is not initialised");
        if (g_mkdir_with_parents(directory->c_str(), 0700) != 0) throw std::runtime_error(errnoText(*directory, errno));
        const std::string name = _getLocalFilename(normalized);
        const std::string path = joined(*directory, name);
        // A file left by an earlier run counts as well, so it is recorded and reported without a
        // download.
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
            knownFiles_[name] = path;
            if (callback) callback(path);
            co_return true;
        }
        // A joining request returns true right away, before the outcome is known; its callback is
        // the only signal that the file has arrived. Between this check and the entry made below
        // there is no suspension, so two requests on the main loop cannot both start a download.
        if (_isDownloadRunning(normalized)) {
            _addDownloadCallback(normalized, std::move(callback));
            co_return true;
        }
        _addDownloadCallback(normalized, std::move(callback));
        started = true;
        co_await fetchInto(normalized, *directory, name);
        // Recorded before the callbacks run, so that one asking for the known path already finds
        // it.
        knownFiles_[name] = path;
        _executeCallbacks(normalized, path);
        co_return true;
    } catch (const std::exception& e) {
        debugLog("download failed: " + normalized + ": " + e.what());
    }
    // Only the request that started the download drops the waiting callbacks. A call that failed
    // earlier, for instance while creating the directory, must leave those of another request
    // alone.
    if (started) pendingDownloads_.erase(normalized);
    co_return false;
}

// GETs the address and stores a successful answer's body as directory/name,
// through a temporary file so that no partial file ever has the final name.
Task<std::string> FileManager::fetchInto(std::string address, std::string directory, std::string name) {
    const std::string caFile = ServiceConfig::current().caFile;
    co_await TlsTrust::ready();
    if (!caFile.empty()) {
        std::string error;
        if (!TlsTrust::addPemFile(caFile, error)) debugLog("caFile not added to the trust: " + error);
    }
    SoupMessage* message = soup_message_new("GET", address.c_str());
    if (!message) throw std::runtime_error("not a web address");
    HttpResult result = co_await httpExchange(session(), message, Request::downloadTimeouts());
    if (!result.answered) throw std::runtime_error(result.error);
    // An error page is not the picture; the next request tries again.
    if (result.httpStatus < 200 || result.httpStatus > 299)
        throw std::runtime_error("HTTP status " + std::to_string(result.httpStatus));

    std::string temporary = joined(directory, "." + name + ".XXXXXX");
    int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(errnoText(directory, errno));
    GOutputStream* out = g_unix_output_stream_new(fd, TRUE);
    struct Cleanup {
        GOutputStream* out;
        std::string temporary;
        bool keep = false;
        ~Cleanup() {
            g_object_unref(out);
            if (!keep) g_unlink(temporary.c_str());
        }
    } cleanup{out, temporary};
    const std::string body = std::move(result.body);
    AsyncResult written = co_await gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
        g_output_stream_write_all_async(out, body.data(), body.size(), G_PRIORITY_DEFAULT, c, cb, ud);
    });
    GError* error = nullptr;
    if (!g_output_stream_write_all_finish(out, written.get(), nullptr, &error))
        throw std::runtime_error(takeError(error));
    AsyncResult closed = co_await gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
        g_output_stream_close_async(out, G_PRIORITY_DEFAULT, c, cb, ud);
    });
    if (!g_output_stream_close_finish(out, closed.get(), &error)) throw std::runtime_error(takeError(error));
    std::string path = joined(directory, name);
    if (g_rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error(errnoText(path, errno));
    cleanup.keep = true;
    co_return path;
}

std::string FileManager::_getDesktopFileContents(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=korvel\n"
           "Comment=Corporate communication\n"
           "# The executable of the application, possibly with arguments.\n"
           "Exec=" +
           execArgument(executable) +
           "\n"
           "# The name of the icon that will be used to display this entry\n"
           "Icon=korvel\n"
           "Terminal=false\n"
           "StartupWMClass=korvel\n"
           "Categories=Communication;\n";
}

std::string FileManager::autostartPath() {
    return joined(joined(g_get_user_config_dir(), "autostart"), profile::applicationId() + ".desktop");
}

// The option follows the escaped path, outside its quotes, so it is passed as a separate argument.
std::string FileManager::_getAutostartContents(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=korvel\n"
           "Comment=Corporate communication\n"
           "Exec=" +
           execArgument(executable) +
           " --background\n"
           "Icon=korvel\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool FileManager::setStartAtLogin(bool on) {
    const std::string path = autostartPath();
    try {
        if (!on) {
            // An entry that is already missing counts as removed.
            if (g_unlink(path.c_str()) != 0 && errno != ENOENT) throw std::runtime_error(errnoText(path, errno));
            return true;
        }
        gchar* dir = g_path_get_dirname(path.c_str());
        int made = g_mkdir_with_parents(dir, 0700);
        g_free(dir);
        if (made != 0) throw std::runtime_error(errnoText(path, errno));
        // Written anew each time it is switched on, so the entry names the executable running now,
        // even if the program has moved. The contents are replaced as a whole, so a failed write
        // leaves the earlier entry in place.
        std::string text = _getAutostartContents(executablePath());
        GError* error = nullptr;
        if (!g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), &error))
            throw std::runtime_error(takeError(error));
        return true;
    } catch (const std::exception& e) {
        debugLog(std::string("start at login not ") + (on ? "set: " : "removed: ") + e.what());
        return false;
    }
}

Task<void> FileManager::initDesktopFileIfNeeded() {
    try {
        const char* homeVariable = g_getenv("HOME");
        std::string home = homeVariable ? homeVariable : "";
        // Without a home directory, or for root's, no menu entry is made.
        if (home.empty() || home == "/root") co_return;
        // The user's data dir as the desktop reads it (an absolute
        // XDG_DATA_HOME, else ~/.local/share), read afresh on each call.
        const char* dataHome = g_getenv("XDG_DATA_HOME");
        const std::string share =
            dataHome && g_path_is_absolute(dataHome) ? std::string(dataHome) : joined(joined(home, ".local"), "share");
        const std::string applications = joined(share, "applications");
        const std::string icons = joined(share, "icons");
        // Named by the application id: the desktop finds the running program
        // (and its notifications) by it.
        const std::string entry = joined(applications, profile::applicationId() + ".desktop");
        const std::string icon = joined(icons, "korvel.png");
        // The entry's presence alone decides whether the work was done; a missing icon does not
        // bring it back. The data directory must exist already, as the steps below create just one
        // level beneath it.
        if (g_file_test(entry.c_str(), G_FILE_TEST_EXISTS)) co_return;
        if (!g_file_test(share.c_str(), G_FILE_TEST_EXISTS)) co_return;
        // An installed copy brings its own entry; a second one would list the
        // program twice in the desktop's menu.
        if (installedDesktopFileExists()) co_return;
        makeDirectory(applications);
        makeDirectory(icons);
        Task<void> entryWritten = writeFile(entry, _getDesktopFileContents(executablePath()));
        std::string iconBytes = co_await readFile(assetPath("lib/Resources/app_icon_128.png"));
        co_await writeFile(icon, std::move(iconBytes));
        // Reported as created only once the entry is written too.
        co_await entryWritten;
        printLine("Created desktop file! You can now run korvel from the start menu!");
    } catch (const std::exception& e) {
        // Failures end here as a printed line, so the caller awaiting this at start does not see
        // an exception from these steps.
        printLine(std::string("Error creating desktop file: ") + e.what());
    }
}

}  // namespace korvel
