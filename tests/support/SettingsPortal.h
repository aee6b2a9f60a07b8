#pragma once

#include <gio/gio.h>

#include <string>

namespace korvel::test {

// A stand-in desktop settings portal on the session bus (python3-dbusmock)
// whose Read answers what the test says. Gone again when destroyed.
class SettingsPortal {
public:
    SettingsPortal();
    ~SettingsPortal();
    SettingsPortal(const SettingsPortal&) = delete;
    SettingsPortal& operator=(const SettingsPortal&) = delete;

    // On the bus and answering.
    bool running() const { return mock_ != 0; }
    // The Python expression Read returns, as the portal's variant.
    bool answer(const std::string& value);

private:
    // Until the portal's name is the mock's, or (mock false) no longer is.
    bool waitForOwner(bool mock);
    bool ownedByMock(const char* owner) const;

    GDBusConnection* bus_ = nullptr;
    GPid mock_ = 0;
};

}  // namespace korvel::test
