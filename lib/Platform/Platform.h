#pragma once

#include <memory>

#include "Platform/FileChooser.h"
#include "Platform/FileDropTarget.h"
#include "Platform/FileOpener.h"
#include "Platform/MultiWindow.h"
#include "Platform/UrlOpener.h"

// The desktop facilities of this process, as the window host registered them.
// Each getter gives nullptr when there is none: a sub-window process has only
// the multi-window facility. Tests register recording fakes the same way.
namespace korvel::platform {

UrlOpener* urlOpener();
void setUrlOpener(std::shared_ptr<UrlOpener> opener);

FileOpener* fileOpener();
void setFileOpener(std::shared_ptr<FileOpener> opener);

FileChooser* fileChooser();
void setFileChooser(std::shared_ptr<FileChooser> chooser);

FileDropTarget* fileDropTarget();
void setFileDropTarget(std::shared_ptr<FileDropTarget> target);

MultiWindow* multiWindow();
void setMultiWindow(std::shared_ptr<MultiWindow> windows);

// Drops every registration (tests).
void reset();

}  // namespace korvel::platform
