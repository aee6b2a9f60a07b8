#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Session/PlatformNotificationManager.h"

namespace korvel::test {

// Records what would reach the desktop's notification service.
class RecordingNotifier : public DesktopNotifier {
public:
    struct Shown {
        std::string id;  // as noticeId gives it
        std::string title, body, payload;
    };
    void show(const std::string& id, const std::string& title, const std::string& body,
              const std::string& payload) override {
        shown.push_back({id, title, body, payload});
    }
    void withdraw(const std::string& id) override { withdrawn.push_back(id); }
    void withdrawAll() override { ++withdrawAllCount; }
    std::optional<std::string> launchPayload() override { return launch; }

    std::vector<Shown> shown;
    std::vector<std::string> withdrawn;
    int withdrawAllCount = 0;
    std::optional<std::string> launch;  // as if a click on it had started the program
};

}  // namespace korvel::test
