#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvel {

// Files dragged onto the window. Screens that take drops add a listener while
// they are shown; only the most recently added one hears the drags, so a page
// pushed over another takes them over and hands them back when it goes.
//
// The class itself is the dispatcher: the desktop side (or a test) reports
// drags through dragEntered, dragLeft and filesDropped.
class FileDropTarget {
public:
    struct Listener {
        std::function<void(std::vector<std::string>)> dropped;  // local paths, in order
        std::function<void()> entered;
        std::function<void()> left;
    };
    using ListenerId = unsigned;

    virtual ~FileDropTarget() = default;

    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);

    void dragEntered();
    void dragLeft();
    void filesDropped(std::vector<std::string> paths);

private:
    const Listener* top() const;

    std::vector<std::pair<ListenerId, Listener>> listeners_;
    ListenerId nextId_ = 1;
};

}  // namespace korvel
