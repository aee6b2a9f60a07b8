#pragma once

#include <functional>
#include <map>

namespace korvel {

// Whether the service answered the last time the polling asked it; the main
// window's title follows it.
class Reachability {
public:
    static Reachability& instance();

    bool reachable() const { return reachable_; }
    // Tells the observers when it changes.
    void setReachable(bool reachable);

    using Observer = std::function<void()>;
    int addObserver(Observer observer);
    void removeObserver(int id);

private:
    Reachability() = default;
    bool reachable_ = true;
    int nextId_ = 1;
    std::map<int, Observer> observers_;
};

}  // namespace korvel
