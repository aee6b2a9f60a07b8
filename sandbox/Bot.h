#pragma once

// Live activity: now and then another user writes, reacts, posts or invites,
// so a running client shows updates and desktop notifications.

#include <glib.h>

#include <random>

#include "Model.h"

namespace korvel::sandbox {

class Sandbox;

class Bot {
public:
    Bot(Sandbox& sandbox, unsigned everySeconds);
    ~Bot();
    Bot(const Bot&) = delete;
    Bot& operator=(const Bot&) = delete;

    // One random action; returns what it did (for the log).
    std::string act();

private:
    void schedule();
    Sandbox& sandbox_;
    unsigned every_;
    guint timer_ = 0;
    std::mt19937 random_;
};

}  // namespace korvel::sandbox
