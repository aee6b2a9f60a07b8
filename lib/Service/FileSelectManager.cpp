/*
 * Gathers a screen's chosen files into one selection, fed by the file chooser, by a
 * "filesSelected" call on the files channel, or by a drop. showFileSelect installs the channel
 * handler and then waits for the chooser, so either source may answer. Both end in
 * _onFileSelectionSuccess or _onFileSelectionError, which remove the handler, replace or empty the
 * selection and run the matching callback. A drop skips that path and appends. File contents are
 * read from disk when getSelectedFileData asks for them, unless the bytes came with the file.
 */
#include "Service/FileSelectManager.h"

#include <gio/gio.h>

#include <coroutine>
#include <stdexcept>

#include "Core/Async.h"
#include "Core/FileIO.h"
#include "Core/Log.h"
#include "Platform/Platform.h"

#ifndef KORVEL_APPLICATION_ID
#define KORVEL_APPLICATION_ID "org.korvel.Korvel"
#endif

namespace korvel {

namespace {

// Awaits the chooser's one answer, delivered later from the main loop.
class ChoiceAwaiter {
public:
    explicit ChoiceAwaiter(FileChooser* chooser) : chooser_(chooser) {}
    bool await_ready() const noexcept { return false; }
    // The handle is stored before the chooser is called, so the callback finds it. The callback
    // shares ownership of the state and so does not depend on the awaiter still existing when the
    // answer comes.
    void await_suspend(std::coroutine_handle<> h) {
        state_->handle = h;
        chooser_->chooseFiles("", [state = state_](FileChoice choice) {
            state->choice = std::move(choice);
            // Emptied before resuming, so a second answer cannot resume the same coroutine again.
            if (state->handle) std::exchange(state->handle, {}).resume();
        });
    }
    FileChoice await_resume() { return std::move(state_->choice); }

private:
    struct State {
        std::coroutine_handle<> handle;
        FileChoice choice;
    };
    FileChooser* chooser_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

FileSelectManager::FileSelectManager() = default;

// Clearing the pointer tells a showFileSelect still waiting that its manager is gone. The channel
// handler captures this object, so it has to be removed here too.
FileSelectManager::~FileSelectManager() {
    *alive_ = nullptr;
    removeChannelHandler();
}

std::string FileSelectManager::channelName() {
    return KORVEL_APPLICATION_ID "/files";
}

void FileSelectManager::removeChannelHandler() {
    if (channelHandler_) platform::removeMethodCallHandler(channelName(), *channelHandler_);
    channelHandler_.reset();
}

Task<bool> FileSelectManager::showFileSelect() {
    // Taken before the wait: after it, no member may be touched until this has been checked.
    std::weak_ptr<FileSelectManager*> alive = alive_;
    // An earlier call may still have its handler installed; overwriting its id would leave no way
    // to remove it.
    removeChannelHandler();
    channelHandler_ = platform::setMethodCallHandler(
        channelName(), [this](const platform::MethodCall& call) { _fileSelectHandler(call); });
    errorText.reset();
    FileChooser* chooser = platform::fileChooser();
    if (!chooser) {
        _onFileSelectionError("no file chooser available");
        co_return true;
    }
    FileChoice choice = co_await ChoiceAwaiter(chooser);
    // The screen that owns this manager may have gone meanwhile.
    auto owner = alive.lock();
    if (!owner || !*owner) co_return true;
    // An error takes precedence over paths. With neither, the selection becomes empty and
    // successCallback still runs.
    if (!choice.error.empty()) {
        _onFileSelectionError(choice.error);
        co_return true;
    }
    std::vector<SelectedFile> files;
    for (auto& path : choice.paths) files.push_back(SelectedFile{std::move(path), std::nullopt});
    _onFileSelectionSuccess(std::move(files));
    co_return true;
}

// The callback comes last, so it already sees the new selection.
void FileSelectManager::_onFileSelectionSuccess(std::vector<SelectedFile> files) {
    removeChannelHandler();
    selection_ = std::move(files);
    if (successCallback) successCallback();
}

// The old selection is dropped, so files from an earlier choice are not left behind after a
// failure.
void FileSelectManager::_onFileSelectionError(std::string text) {
    removeChannelHandler();
    selection_.clear();
    debugLog(text);
    errorText = std::move(text);
    if (errorCallback) errorCallback();
}

// Entries collect in a local list, so one malformed entry rejects the whole call and none of its
// files are taken. Missing or null fields are accepted: without "data" the file is later read from
// its path, without "filename" the path stays empty.
void FileSelectManager::_fileSelectHandler(const platform::MethodCall& call) {
    if (call.method != "filesSelected") return;
    std::vector<SelectedFile> files;
    try {
        if (!call.arguments.is_array()) throw std::runtime_error("filesSelected: the arguments are not a list");
        for (const auto& entry : call.arguments) {
            if (!entry.is_object()) throw std::runtime_error("filesSelected: an entry is not a map");
            SelectedFile file;
            auto data = entry.find("data");
            if (data != entry.end() && !data->is_null()) {
                if (!data->is_binary()) throw std::runtime_error("filesSelected: \"data\" is not bytes");
                const auto& bytes = data->get_binary();
                file.bytes = std::string(bytes.begin(), bytes.end());
            }
            auto name = entry.find("filename");
            if (name != entry.end() && !name->is_null()) {
                if (!name->is_string()) throw std::runtime_error("filesSelected: \"filename\" is not text");
                file.path = name->get<std::string>();
            }
            files.push_back(std::move(file));
        }
    } catch (const std::exception& e) {
        _onFileSelectionError(e.what());
        return;
    }
    _onFileSelectionSuccess(std::move(files));
}

// With a.png selected, dropping b.png gives a.png, b.png. errorText is left as it was.
void FileSelectManager::droppedFiles(std::vector<std::string> paths) {
    for (auto& path : paths) selection_.push_back(SelectedFile{std::move(path), std::nullopt});
    if (successCallback) successCallback();
}

std::vector<std::string> FileSelectManager::getSelectedFilenames() const {
    std::vector<std::string> names;
    // For "/tmp/a.png" the last slash is at 4, so the name starts at 5: "a.png". Without a slash,
    // rfind gives npos, and npos + 1 wraps to 0, keeping the whole string.
    for (const auto& file : selection_) names.push_back(file.path.substr(file.path.rfind('/') + 1));
    return names;
}

Task<std::vector<std::string>> FileSelectManager::getSelectedFileData() {
    // A copy: the selection may change while the files are read.
    std::vector<SelectedFile> files = selection_;
    std::vector<std::string> data;
    for (auto& file : files) {
        // Moves out of the local copy, so selection_ keeps its bytes for another call. Empty bytes
        // still count as present and are not read from disk.
        if (file.bytes)
            data.push_back(std::move(*file.bytes));
        else
            data.push_back(co_await readFile(file.path));
    }
    co_return data;
}

void FileSelectManager::clearSelection() {
    errorText.reset();
    selection_.clear();
}

}  // namespace korvel
