#include "Platform/Platform.h"

namespace korvel::platform {

namespace {
struct Registry {
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<FileOpener> fileOpener;
    std::shared_ptr<FileChooser> fileChooser;
    std::shared_ptr<FileDropTarget> fileDropTarget;
    std::shared_ptr<MultiWindow> multiWindow;
};

Registry& registry() {
    // Never destroyed: the implementations may hold widgets that GTK has
    // already torn down at exit.
    static Registry* r = new Registry;
    return *r;
}
}  // namespace

UrlOpener* urlOpener() {
    return registry().urlOpener.get();
}
void setUrlOpener(std::shared_ptr<UrlOpener> opener) {
    registry().urlOpener = std::move(opener);
}

FileOpener* fileOpener() {
    return registry().fileOpener.get();
}
void setFileOpener(std::shared_ptr<FileOpener> opener) {
    registry().fileOpener = std::move(opener);
}

FileChooser* fileChooser() {
    return registry().fileChooser.get();
}
void setFileChooser(std::shared_ptr<FileChooser> chooser) {
    registry().fileChooser = std::move(chooser);
}

FileDropTarget* fileDropTarget() {
    return registry().fileDropTarget.get();
}
void setFileDropTarget(std::shared_ptr<FileDropTarget> target) {
    registry().fileDropTarget = std::move(target);
}

MultiWindow* multiWindow() {
    return registry().multiWindow.get();
}
void setMultiWindow(std::shared_ptr<MultiWindow> windows) {
    registry().multiWindow = std::move(windows);
}

void reset() {
    // Assigning an empty registry releases all four references at once.
    registry() = Registry{};
}

}  // namespace korvel::platform
