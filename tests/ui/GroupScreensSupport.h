#pragma once

// The main window against an in-process sandbox, signed in as the demo user,
// with the new chat and group screens registered and a stand-in chat page.

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

#include "Entities/Chat.h"
#include "MainWindowSupport.h"
#include "Platform/FileChooser.h"
#include "Sandbox.h"
#include "ViewControllers/Navigation.h"
#include "Views/PageStack.h"

namespace korvel::test {

// Stands in for the conversation screen: remembers what it was opened with.
class ChatPage : public Gtk::Label {
public:
    ChatPage(std::int64_t id, ChatPtr openedWith) : chatId(id), chat(std::move(openedWith)) {}
    std::int64_t chatId;
    ChatPtr chat;
};

// Answers the next file choice with the given paths (none: cancelled).
class ScriptedChooser : public FileChooser {
public:
    void chooseFiles(std::string, Callback done) override {
        Glib::signal_idle().connect_once([done, paths = next] { done(FileChoice{paths, {}}); });
    }
    std::vector<std::string> next;
};

class GroupScreensTest : public MainWindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the window, signs in and waits for the tabs.
    void openSignedIn();
    // The page on top, as the given type (nullptr when it is another).
    template <class Page>
    Page* top() {
        return dynamic_cast<Page*>(pageStack().top());
    }
    // Types into a field and waits until `done` holds.
    void waitFor(const std::function<bool()>& done);
    // A PNG picture of the given size in the temp dir; returns its path.
    static std::string writePicture(const std::string& name, int width, int height);
    sandbox::Id userId(const std::string& login) { return sandbox_->control().userId(login); }
    sandbox::Sandbox& sb() { return *sandbox_; }

    std::unique_ptr<sandbox::Sandbox> sandbox_;
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();

private:
    ScreenFactories savedFactories_;
};

}  // namespace korvel::test
