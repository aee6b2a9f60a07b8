#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Service/DesktopNotifier.h"

typedef struct _NotifyNotification NotifyNotification;

namespace korvel {

// The desktop's notification server over libnotify. Each shown notification is
// kept by its id, so showing the same id again replaces it on the server.
class LibnotifyNotifier : public DesktopNotifier {
public:
    using ClickHandler = std::function<void(std::optional<std::string> payload)>;

    // `iconPath` is a file path; `onClick` gets the payload of a clicked
    // notification (its default action).
    LibnotifyNotifier(const std::string& appName, std::string defaultActionLabel, std::string iconPath,
                      ClickHandler onClick);
    ~LibnotifyNotifier() override;
    LibnotifyNotifier(const LibnotifyNotifier&) = delete;
    LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

    void show(const std::string& id, const std::string& title, const std::string& body,
              const std::string& payload) override;
    void showWithAction(const std::string& id, const std::string& title, const std::string& body,
                        const std::string& payload, const std::string& actionLabel) override;
    void setClickHandler(ClickHandler onClick) { onClick_ = std::move(onClick); }
    // Gets the payload of a notification whose extra button was chosen.
    void setActionHandler(ClickHandler onAction) { onExtraAction_ = std::move(onAction); }
    // Notifications without a default action: a server such as GNOME Shell
    // then raises the application's window itself on a click (it sends no
    // activation token a Wayland window could be raised with), and closes the
    // notification as dismissed, which `onDismissed` gets with the payload.
    void setClickRaisedByServer(ClickHandler onDismissed) {
        raisedByServer_ = true;
        onDismissed_ = std::move(onDismissed);
    }
    // The activation token the server sent with the latest click or button,
    // for the window to be raised with; empty when it sent none.
    const std::string& activationToken() const { return activationToken_; }
    void withdraw(const std::string& id) override;
    void withdrawAll() override;

private:
    struct Shown {
        NotifyNotification* notification = nullptr;
        std::string payload;
        unsigned long closedHandler = 0;
        bool actionInvoked = false;
    };
    // What a signal handler of one notification needs; `self` is cleared when
    // this notifier goes, since a notification may outlive it by a turn.
    struct ActionTarget {
        std::shared_ptr<LibnotifyNotifier*> self;
        std::string id;
    };
    static void onAction(NotifyNotification* notification, char* action, void* data);
    static void onClosed(NotifyNotification* notification, void* data);
    void forget(std::map<std::string, Shown>::iterator it);
    void showNotification(const std::string& id, const std::string& title, const std::string& body,
                          const std::string& payload, const std::string& actionLabel);

    std::string actionLabel_;
    std::string iconPath_;
    ClickHandler onClick_;
    ClickHandler onExtraAction_;
    ClickHandler onDismissed_;
    bool raisedByServer_ = false;
    std::string activationToken_;
    std::map<std::string, Shown> shown_;
    std::shared_ptr<LibnotifyNotifier*> self_ = std::make_shared<LibnotifyNotifier*>(this);
};

}  // namespace korvel
