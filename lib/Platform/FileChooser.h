#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvel {

// The outcome of one file choice: the chosen paths in order (empty when the
// user cancelled), or the reason it failed.
struct FileChoice {
    std::vector<std::string> paths;
    std::string error;  // empty on success
};

// The desktop's file chooser: any number of files of any type.
class FileChooser {
public:
    using Callback = std::function<void(FileChoice)>;
    virtual ~FileChooser() = default;
    // Opens the chooser with the given title (empty: the desktop's default) and
    // calls `done` exactly once, later, from the main loop.
    virtual void chooseFiles(std::string title, Callback done) = 0;
    // Asks where to save one file, `suggestedName` filled in; one path, or none
    // when cancelled. A chooser without it says so.
    virtual void chooseSaveFile(std::string title, std::string suggestedName, Callback done) {
        (void)title;
        (void)suggestedName;
        done(FileChoice{{}, "saving is not offered"});
    }
};

}  // namespace korvel
