/*
 * Bundles the options, API key, store and views into one non-copyable object.
 */
#pragma once

// Everything the endpoints work with.

#include <string>

#include "Options.h"
#include "Store.h"
#include "Views.h"

namespace korvel::sandbox {

struct Service {
    explicit Service(SandboxOptions o) : options(std::move(o)) {}
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    SandboxOptions options;
    std::string apiKey;
    Store store;
    // Members initialize in declaration order, so `store` must stay above.
    Views views{store, ""};
};

}  // namespace korvel::sandbox
