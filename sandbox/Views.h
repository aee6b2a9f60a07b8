#pragma once

// The JSON records the service answers with, always as seen by one user.

#include <string>

#include "Api.h"
#include "Store.h"

namespace korvel::sandbox {

class Views {
public:
    Views(const Store& store, std::string baseUrl) : store_(store), baseUrl_(std::move(baseUrl)) {}
    void setBaseUrl(std::string baseUrl) { baseUrl_ = std::move(baseUrl); }
    const std::string& baseUrl() const { return baseUrl_; }

    struct MessageOptions {
        bool quote = true;            // embed the quoted message
        bool replies = false;         // embed the reactions as "replies"
        bool deletedReplies = false;  // ... deleted ones too
    };

    Json user(const User& u) const;
    Json user(Id id) const;  // null for an unknown id
    Json chat(const Chat& c, Id viewer) const;
    Json message(const Message& m, MessageOptions options) const;
    Json notification(const Notification& n) const;
    Json event(const Event& e, Id viewer) const;

    // Addresses of stored files; the random hash is the capability.
    std::string mediaUrl(const std::string& hash) const;
    std::string thumbnailUrl(const std::string& hash) const;

private:
    const Store& store_;
    std::string baseUrl_;
};

}  // namespace korvel::sandbox
