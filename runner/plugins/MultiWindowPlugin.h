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

    // `controlFd`: where a sub-window's opener talks to it (standard input);
    // -1 for none.
    MultiWindowPlugin(std::shared_ptr<PluginRegistrar> registrar, std::string executable, int controlFd = 0);
    ~MultiWindowPlugin() override;
    MultiWindowPlugin(const MultiWindowPlugin&) = delete;
    MultiWindowPlugin& operator=(const MultiWindowPlugin&) = delete;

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
    Task<void> followControlLine(int fd, std::weak_ptr<void> alive);

    std::shared_ptr<PluginRegistrar> registrar_;
    WindowProcesses processes_;
    bool subWindow_ = false;
    std::optional<WindowId> ownId_;
    WindowCreatedCallback windowCreated_;
    bool reported_ = false;
    gulong mapHandler_ = 0;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace korvel
