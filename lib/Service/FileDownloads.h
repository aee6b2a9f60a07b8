#pragma once

// Files of chats fetched into the user's download folder and opened with the
// desktop's application for them. One state per file of the service (its
// id), kept for the process; the bubbles read it and listen for changes.

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Task.h"
#include "Net/FileDownload.h"

namespace korvel {

struct FileDownloadState {
    enum class Phase { idle, running, done, failed };
    Phase phase = Phase::idle;
    std::uint64_t received = 0;
    std::uint64_t total = 0;  // 0: not announced
    DownloadFailure failure = DownloadFailure::none;
    std::string path;    // the downloaded file, once done
    std::string sha256;  // of the downloaded file
    // Set when the downloaded file was not opened: a program's content type,
    // or empty with noApplication for a type nothing opens.
    std::optional<std::string> programType;
    bool noApplication = false;
};

// What the user asked for once the file is there.
enum class FileIntent { open, showInFolder, fetchOnly };

class FileDownloads {
public:
    static FileDownloads& instance();

    // The user's download folder (the home folder without one).
    std::string directory() const;
    void setDirectoryForTesting(std::optional<std::string> dir) { directory_ = std::move(dir); }

    // The state of a file; an idle one for a file never asked for.
    const FileDownloadState& state(const std::string& id) const;

    // Makes sure the file is downloaded and unchanged (fetching it again when
    // it is gone or was changed), then does what was asked. A file that is a
    // program is never opened: the state says why and the folder is offered.
    // `url` is only used when a fetch is needed. `done` (may be empty) gets
    // the path, or none when the download failed or was cancelled.
    void request(std::string id, std::string name, std::string url, FileIntent intent,
                 std::function<void(std::optional<std::string>)> done = {});
    // Copies the downloaded file to `target` (downloading first where needed).
    void saveAs(std::string id, std::string name, std::string url, std::string target);
    void cancel(const std::string& id);

    // Told the file's id whenever its state changes; progress once per whole
    // percent (or tenth of a second without a total).
    sigc::signal<void(const std::string&)> changed;

    // Forgets every state (tests; signing out).
    void reset();

private:
    struct Job;
    Task<void> _run(std::string id, std::string name, std::string url);
    void _finish(const std::string& id, std::optional<std::string> path);
    Task<void> _act(std::string id, FileIntent intent);
    Task<void> _copy(std::string from, std::string target);

    std::optional<std::string> directory_;
    std::map<std::string, FileDownloadState> states_;
    std::map<std::string, std::shared_ptr<Job>> jobs_;
};

}  // namespace korvel
