#pragma once

#include <gtkmm/eventbox.h>

#include <memory>
#include <string>

#include "Core/Task.h"
#include "Embedding/EngineProject.h"
#include "Embedding/PluginRegistrar.h"

namespace korvel {

// The widget the library draws into, and the plug-in registry of its window.
// The host creates it, adds it to its window and registers the plug-ins, then
// calls start() before it shows the window, so the first frame already holds
// the library's content. A host that never calls start() gets the library on
// the first idle after the view is realized, when its set-up is done.
class EngineView : public Gtk::EventBox {
public:
    explicit EngineView(std::shared_ptr<EngineProject> project);
    ~EngineView() override;
    EngineView(const EngineView&) = delete;
    EngineView& operator=(const EngineView&) = delete;

    // A registrar for the named plug-in, tied to this view.
    std::shared_ptr<PluginRegistrar> getRegistrarForPlugin(const std::string& pluginName);

    const EngineProject& project() const { return *project_; }

    // Shows `content` as the view's only child, replacing the earlier one (a
    // managed widget is destroyed when it is replaced).
    void setContent(Gtk::Widget& content);
    Gtk::Widget* content() { return get_child(); }

    // The view the library of this process was started in; nullptr before the
    // start and after that view is gone.
    static EngineView* current();

    // Runs the library's entry now (once; later calls do nothing).
    void start();
    // Whether that entry has run to its end (the start-up services awaited).
    bool startFinished() const { return main_.done(); }

private:
    std::shared_ptr<EngineProject> project_;
    std::shared_ptr<void> alive_;
    sigc::connection startIdle_;
    bool started_ = false;
    Task<void> main_;
};

}  // namespace korvel
