#include "Service/FileDownloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "Core/Async.h"
#include "Core/Log.h"
#include "Platform/Platform.h"
#include "Service/FileSafety.h"

namespace korvel {

struct FileDownloads::Job {
    GCancellable* cancel = g_cancellable_new();
    std::vector<std::function<void(std::optional<std::string>)>> waiting;
    gint64 lastReport = 0;
    int lastPercent = -2;
    ~Job() { g_object_unref(cancel); }
};

FileDownloads& FileDownloads::instance() {
    static FileDownloads* downloads = new FileDownloads;
    return *downloads;
}

std::string FileDownloads::directory() const {
    if (directory_) return *directory_;
    // In a sandbox GLib reads the folder the portal's document store granted.
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return dir ? dir : g_get_home_dir();
}

const FileDownloadState& FileDownloads::state(const std::string& id) const {
    static const FileDownloadState idle;
    auto it = states_.find(id);
    return it == states_.end() ? idle : it->second;
}

void FileDownloads::request(std::string id, std::string name, std::string url, FileIntent intent,
                            std::function<void(std::optional<std::string>)> done) {
    auto after = [this, id, intent, done = std::move(done)](std::optional<std::string> path) {
        if (path && intent != FileIntent::fetchOnly) spawn(_act(id, intent));
        if (done) done(path);
    };
    if (auto it = jobs_.find(id); it != jobs_.end()) {
        it->second->waiting.push_back(std::move(after));
        return;
    }
    auto job = std::make_shared<Job>();
    job->waiting.push_back(std::move(after));
    jobs_[id] = job;
    spawn(_run(std::move(id), std::move(name), std::move(url)));
}

void FileDownloads::saveAs(std::string id, std::string name, std::string url, std::string target) {
    request(id, std::move(name), std::move(url), FileIntent::fetchOnly,
            [this, target = std::move(target)](std::optional<std::string> path) {
                if (path) spawn(_copy(*path, target));
            });
}

void FileDownloads::cancel(const std::string& id) {
    if (auto it = jobs_.find(id); it != jobs_.end()) g_cancellable_cancel(it->second->cancel);
}

void FileDownloads::reset() {
    for (auto& [id, job] : jobs_) g_cancellable_cancel(job->cancel);
    states_.clear();
}

Task<void> FileDownloads::_run(std::string id, std::string name, std::string url) {
    std::shared_ptr<Job> job = jobs_[id];
    FileDownloadState& known = states_[id];
    known.programType.reset();
    known.noApplication = false;
    // Downloaded before and unchanged since: no fetch.
    if (known.phase == FileDownloadState::Phase::done) {
        const std::string path = known.path;
        const std::string expected = known.sha256;
        std::optional<std::string> now = co_await sha256OfFile(path);
        if (now && *now == expected) {
            _finish(id, path);
            co_return;
        }
        debugLog("downloaded file changed or gone, fetching again: " + path);
    }
    FileDownloadState& state = states_[id];
    state = FileDownloadState{};
    state.phase = FileDownloadState::Phase::running;
    changed.emit(id);

    const std::string dir = directory();
    const std::string safe = safeDownloadName(name);
    g_mkdir_with_parents(dir.c_str(), 0700);
    // A hidden partial file beside the place it goes, so the last step is a rename.
    std::string partial = dir + "/." + safe + ".part-XXXXXX";
    int fd = g_mkstemp_full(partial.data(), O_RDWR | O_CLOEXEC, 0644);
    DownloadOutcome outcome;
    if (fd < 0) {
        outcome.failure = DownloadFailure::notWritten;
        outcome.error = std::string("no partial file in ") + dir + ": " + g_strerror(errno);
    } else {
        close(fd);
        auto progress = [this, id, job](std::uint64_t received, std::uint64_t total) {
            FileDownloadState& s = states_[id];
            s.received = received;
            s.total = total;
            // Each whole percent, and a tenth of a second at the latest: a
            // bubble redrawn for every piece would cost more than the download.
            const int percent = total ? int(received * 100 / total) : -1;
            gint64 now = g_get_monotonic_time();
            if (percent == job->lastPercent && now - job->lastReport < 100000) return;
            job->lastReport = now;
            job->lastPercent = percent;
            changed.emit(id);
        };
        Task<DownloadOutcome> fetching = downloadToFile(url, partial, progress, job->cancel);
        outcome = co_await fetching;
    }
    std::optional<std::string> placed;
    if (outcome.failure == DownloadFailure::none) {
        placed = placeWithoutReplacing(partial, dir, safe);
        if (!placed) {
            outcome.failure = DownloadFailure::notWritten;
            outcome.error = "not moved into " + dir;
        }
    }
    if (fd >= 0 && !placed) g_unlink(partial.c_str());
    FileDownloadState& after = states_[id];
    if (placed) {
        after.phase = FileDownloadState::Phase::done;
        after.path = *placed;
        after.sha256 = outcome.sha256;
        debugLog("file downloaded: " + *placed);
    } else {
        // A cancel leaves nothing to report.
        after = FileDownloadState{};
        if (outcome.failure != DownloadFailure::cancelled) {
            after.phase = FileDownloadState::Phase::failed;
            after.failure = outcome.failure;
            debugLog("file download failed: " + url + ": " + outcome.error);
        }
    }
    _finish(id, placed);
}

void FileDownloads::_finish(const std::string& id, std::optional<std::string> path) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    std::shared_ptr<Job> job = it->second;
    jobs_.erase(it);
    changed.emit(id);
    for (auto& then : job->waiting) then(path);
}

Task<void> FileDownloads::_act(std::string id, FileIntent intent) {
    const std::string path = state(id).path;
    FileOpener* opener = platform::fileOpener();
    if (path.empty() || !opener) co_return;
    if (intent == FileIntent::showInFolder) {
        Task<bool> showing = opener->showInFolder(path);
        co_await showing;
        co_return;
    }
    if (std::optional<std::string> program = programTypeOf(path)) {
        debugLog("not opened, a program (" + *program + "): " + path);
        states_[id].programType = program;
        changed.emit(id);
        co_return;
    }
    Task<bool> opening = opener->open(path);
    bool opened = co_await opening;
    if (!opened) {
        states_[id].noApplication = true;
        changed.emit(id);
    }
}

Task<void> FileDownloads::_copy(std::string from, std::string target) {
    GFile* source = g_file_new_for_path(from.c_str());
    GFile* destination = g_file_new_for_path(target.c_str());
    // The chooser asked before replacing a file.
    AsyncResult copied = co_await gio([source, destination](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        g_file_copy_async(source, destination, G_FILE_COPY_OVERWRITE, G_PRIORITY_DEFAULT, c, nullptr, nullptr, cb, d);
    });
    GError* error = nullptr;
    if (!g_file_copy_finish(source, copied.get(), &error)) {
        debugLog("file not saved as " + target + ": " + error->message);
        g_error_free(error);
    }
    g_object_unref(source);
    g_object_unref(destination);
}

}  // namespace korvel
