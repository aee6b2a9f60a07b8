#pragma once

namespace korvel {

// Whether the service answered the last time the polling asked it; a change
// is announced on the event bus (reachabilityChanged), which the main
// window's title follows.
class Reachability {
public:
    static Reachability& instance();

    bool reachable() const { return reachable_; }
    void setReachable(bool reachable);

private:
    Reachability() = default;
    bool reachable_ = true;
};

}  // namespace korvel
