#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Task.h"
#include "Platform/MethodChannel.h"

namespace korvel {

// The files a screen has chosen for upload: from the desktop's file chooser
// (which replaces the selection), dropped onto the screen (added to it), or
// offered as data by a native host. Each uploading screen owns one.
class FileSelectManager {
public:
    // A chosen file: its path, and for a file offered as data its bytes (the
    // "path" is then the offered file name).
    struct SelectedFile {
        std::string path;
        std::optional<std::string> bytes;
    };

    FileSelectManager();
    ~FileSelectManager();
    FileSelectManager(const FileSelectManager&) = delete;
    FileSelectManager& operator=(const FileSelectManager&) = delete;

    std::function<void()> errorCallback;    // after a failed selection
    std::function<void()> successCallback;  // after a new selection or a drop
    std::optional<std::string> errorText;   // of the last failed selection
    // Set by the group image picker when the user removes the image; this
    // class neither reads nor clears it.
    bool imageRemoved = false;

    // Opens the chooser (several files of any type) and waits for it; the
    // outcome goes to the callbacks. Always true.
    Task<bool> showFileSelect();
    // Adds dropped files (local paths) after the current selection.
    void droppedFiles(std::vector<std::string> paths);
    bool hasSelectedFiles() const { return !selection_.empty(); }
    // The last "/"-separated piece of each selected file's path, in order.
    std::vector<std::string> getSelectedFilenames() const;
    // Each selected file's bytes, in order: those in memory, or else its whole
    // contents read from its path. Throws when a file cannot be read.
    Task<std::vector<std::string>> getSelectedFileData();
    void clearSelection();
    const std::vector<SelectedFile>& selection() const { return selection_; }

    void _onFileSelectionSuccess(std::vector<SelectedFile> files);
    void _onFileSelectionError(std::string text);
    // "filesSelected" on the files channel: entries of "data" (bytes or
    // null) and "filename" (text or null).
    void _fileSelectHandler(const platform::MethodCall& call);

    // The channel on which a native host may offer files: the application id
    // followed by "/files".
    static std::string channelName();

private:
    void removeChannelHandler();

    std::vector<SelectedFile> selection_;
    std::optional<platform::MethodHandlerId> channelHandler_;
    std::shared_ptr<FileSelectManager*> alive_ = std::make_shared<FileSelectManager*>(this);
};

}  // namespace korvel
