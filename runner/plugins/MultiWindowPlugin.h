#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "Core/Task.h"
#include "Embedding/PluginRegistrar.h"
#include "Platform/MultiWindow.h"
#include "plugins/WindowProcesses.h"

namespace korvel {

// The multi-window facility of a window. In the main window it opens
// sub-window processes; in a sub-window (started with "multi_window", id,
// argument) it also stands for the window itself: it follows the control line
// from its opener and reports the window as created once it is on screen.
class MultiWindowPlugin : public MultiWindow {
public:
    static constexpr const char* kName = "MultiWindowPlugin";
    static void registerWithRegistrar(std::shared_ptr<PluginRegistrar> registrar);

    MultiWindowPlugin(std::shared_ptr<PluginRegistrar> registrar, std::string executable);

    std::optional<WindowId> createWindow(std::string argument) override;
    std::vector<WindowId> windowIds() const override;
    bool closeWindow(WindowId id) override;
    bool setWindowTitle(WindowId id, std::string title) override;
    bool showWindow(WindowId id) override;
    void setWindowCreatedCallback(WindowCreatedCallback callback) override;

private:
    GtkWindow* ownWindow() const;
    bool isOwn(WindowId id) const { return subWindow_ && ownId_ == id; }
    void reportCreatedWhenMapped();
    void reportCreated();
    Task<void> followControlLine();

    std::shared_ptr<PluginRegistrar> registrar_;
    WindowProcesses processes_;
    bool subWindow_ = false;
    std::optional<WindowId> ownId_;
    WindowCreatedCallback windowCreated_;
    bool reported_ = false;
    gulong mapHandler_ = 0;
};

}  // namespace korvel
