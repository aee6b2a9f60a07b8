#include "Embedding/EngineView.h"

#include <glibmm/main.h>

#include "main.h"

namespace korvel {

namespace {
EngineView*& currentView() {
    static EngineView* view = nullptr;
    return view;
}
}  // namespace

EngineView::EngineView(std::shared_ptr<EngineProject> project)
    : project_(std::move(project)), alive_(std::make_shared<int>(0)) {
    // Never a stop of its own: a focusable container keeps Tab on itself
    // instead of moving it through its children.
    set_can_focus(false);
    set_visible_window(true);
    signal_realize().connect([this] {
        if (started_ || startIdle_.connected()) return;
        // Not inside realize: the host is still registering plug-ins.
        startIdle_ = Glib::signal_idle().connect([this] {
            startIdle_ = {};  // this source ends by returning false
            start();
            return false;
        });
    });
}

EngineView::~EngineView() {
    startIdle_.disconnect();
    if (currentView() == this) currentView() = nullptr;
}

std::shared_ptr<PluginRegistrar> EngineView::getRegistrarForPlugin(const std::string& pluginName) {
    return std::make_shared<PluginRegistrar>(pluginName, *this, alive_);
}

void EngineView::setContent(Gtk::Widget& content) {
    if (Gtk::Widget* old = get_child()) {
        if (old == &content) return;
        remove();
    }
    add(content);
    content.show();
}

EngineView* EngineView::current() {
    return currentView();
}

void EngineView::start() {
    if (started_) return;
    startIdle_.disconnect();
    started_ = true;
    currentView() = this;
    main_ = app_main(project_->entrypointArguments());
}

}  // namespace korvel
