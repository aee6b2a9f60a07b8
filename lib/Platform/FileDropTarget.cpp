/*
 * Sends drag events to the listener at the back of a list ordered by registration. Removing that
 * one makes the listener added before it current again; removing an older one changes nothing for
 * the current one. With no listener, or an unset callback, the event is dropped.
 */
#include "Platform/FileDropTarget.h"

#include <algorithm>

namespace korvel {

FileDropTarget::ListenerId FileDropTarget::addListener(Listener listener) {
    ListenerId id = nextId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void FileDropTarget::removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// The pointer holds only until the list changes, since adding or removing a listener may move or
// destroy the entry.
const FileDropTarget::Listener* FileDropTarget::top() const {
    return listeners_.empty() ? nullptr : &listeners_.back().second;
}

// Each call copies the callback first: a listener may remove itself from it.
void FileDropTarget::dragEntered() {
    if (auto* l = top(); l && l->entered) {
        auto entered = l->entered;
        entered();
    }
}

void FileDropTarget::dragLeft() {
    if (auto* l = top(); l && l->left) {
        auto left = l->left;
        left();
    }
}

void FileDropTarget::filesDropped(std::vector<std::string> paths) {
    if (paths.empty()) return;
    if (auto* l = top(); l && l->dropped) {
        auto dropped = l->dropped;
        dropped(std::move(paths));
    }
}

}  // namespace korvel
